#pragma once

// Strict JSON reading and ordered writing, shared by the stored files and the
// provider replies. Reading follows one rule everywhere: a required key that is
// missing or null, or any value of another type, fails the whole document with
// a DecodeError that names the path of the value ("data[3].created").
//
// Reading goes through simdjson's DOM: it validates the whole document the way
// a full parse does (a value that no record reads is still checked), and with
// the kernel picked at run time for the machine. Writing stays with nlohmann's
// ordered form, and a document simdjson refuses is parsed again by nlohmann for
// the error text that names what is wrong where.

#include <QByteArray>
#include <QByteArrayView>
#include <QMap>
#include <QString>

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quillfen::json {

using Json = nlohmann::json;
// Writers use the ordered form so that keys keep field order in the files.
using OrderedJson = nlohmann::ordered_json;

class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One parsed document; a default one holds null. Moving it keeps every Reader
// of it valid.
class Document {
public:
    Document();
    ~Document();
    Document(Document &&) noexcept;
    Document &operator=(Document &&) noexcept;
    Document(const Document &) = delete;
    Document &operator=(const Document &) = delete;

    simdjson::dom::element root() const { return root_; }

private:
    struct Empty {};
    explicit Document(Empty) {}
    friend Document read(QByteArrayView bytes);
    std::unique_ptr<simdjson::dom::document> document_;
    simdjson::dom::element root_;
};

class Reader;
class Member;

// Parses a whole document for reading through Reader; bytes that are not JSON
// (or not UTF-8) throw DecodeError.
Document read(QByteArrayView bytes);

// Parses a whole document into a value that can be changed; throws as read() does.
Json parse(QByteArrayView bytes);

// Parses a whole document that must be an array and hands each element to
// `each` in order. Throws DecodeError as parse() does, when the document is no
// array, and whatever `each` throws; the elements before a fault in the bytes
// are handed over before it is thrown.
void forEachElement(QByteArrayView bytes, const std::function<void(const Reader &)> &each);
// The same, with the elements split into up to `parts` runs of consecutive
// elements that are read side by side, each on a thread of its own (the first
// on the calling thread). `start` learns the number of elements and of runs
// before any element is handed over; `each` gets the run's number and the
// element's index. Once every run has ended, the fault of the earliest run that
// failed is thrown. Bytes that only the streaming reader takes are handed over
// in one run, after a `start` with no count (0).
void forEachElementInParts(QByteArrayView bytes, int parts,
                           const std::function<void(std::size_t count, int parts)> &start,
                           const std::function<void(int part, std::size_t index, const Reader &)> &each);

// Compact text of a document, or nothing when it holds a number that is not
// finite (JSON has no form for one, and the file's reader would reject it).
std::optional<QByteArray> dump(const OrderedJson &value);

// A read-only view of one value and where it sits in the document. A Reader
// taken from another (a member, an element) refers to it for its path, so it
// must not outlive it; the path is only spelled out when a read fails.
class Reader {
public:
    explicit Reader(const Document &document, std::string path = {});
    // Reads a copy of the value, taken when the Reader is made.
    explicit Reader(const Json &value, std::string path = {});

    std::string path() const;
    bool isNull() const { return value_.is_null(); }
    bool isObject() const { return value_.is_object(); }
    bool isArray() const { return value_.is_array(); }
    // A whole number that fits a signed 64-bit integer.
    bool isInt64() const { return value_.is_int64(); }

    // Members of an object. `at` requires the key with a non-null value; `find`
    // gives nothing for an absent or null key. Both fail when this is no object.
    // Of a key given twice, the last value counts.
    Reader at(std::string_view key) const;
    std::optional<Reader> find(std::string_view key) const;
    // Several members of an object found in one pass over it, in the order of
    // `keys` (distinct), for a record that reads a few keys of an object that
    // may hold a hundred; fails when this is no object. The Members refer to
    // this Reader for their path.
    template <std::size_t N> std::array<Member, N> members(const std::string_view (&keys)[N]) const;

    // Elements of an array; fails when this is no array.
    template <typename F> void forEach(F &&each) const {
        std::size_t index = 0;
        for (const simdjson::dom::element element : requireArray())
            each(Reader(element, this, index++));
    }
    // Members of an object in document order, each with its key; fails when this is no object.
    template <typename F> void forEachMember(F &&each) const {
        for (const simdjson::dom::key_value_pair member : requireObject())
            each(member.key, Reader(member.value, this, member.key));
    }
    std::size_t size() const;

    QString string() const;
    // The same text as its UTF-8 bytes in the parsed document, valid as long as the document.
    std::string_view utf8() const;
    bool boolean() const;
    // A number with a whole value that fits a signed 64-bit integer (12 and 12.0 alike).
    qint64 int64() const;
    // Any finite number.
    double number() const;
    // An object whose every value is a string.
    QMap<QString, QString> stringMap() const;

    // Shorthands for the common member reads.
    QString string(std::string_view key) const { return at(key).string(); }
    bool boolean(std::string_view key) const { return at(key).boolean(); }
    qint64 int64(std::string_view key) const { return at(key).int64(); }
    double number(std::string_view key) const { return at(key).number(); }
    std::optional<QString> optString(std::string_view key) const;
    std::optional<bool> optBoolean(std::string_view key) const;
    std::optional<qint64> optInt64(std::string_view key) const;
    std::optional<double> optNumber(std::string_view key) const;

    [[noreturn]] void fail(std::string_view what) const;

private:
    friend class Member;
    friend void forEachElement(QByteArrayView bytes, const std::function<void(const Reader &)> &each);
    friend void forEachElementInParts(
        QByteArrayView bytes, int parts, const std::function<void(std::size_t count, int parts)> &start,
        const std::function<void(int part, std::size_t index, const Reader &)> &each);
    static constexpr std::size_t noIndex = std::size_t(-1);
    static constexpr std::size_t maxMembers = 32;

    Reader(simdjson::dom::element value, const Reader *parent, std::string_view key)
        : value_(value), parent_(parent), key_(key) {}
    Reader(simdjson::dom::element value, const Reader *parent, std::size_t index)
        : value_(value), parent_(parent), index_(index) {}

    simdjson::dom::object requireObject() const;
    simdjson::dom::array requireArray() const;
    std::optional<simdjson::dom::element> member(std::string_view key) const;
    void findMembers(Member *members, std::size_t count) const;
    std::string child(std::string_view key) const;

    // The members of an object of more than a few keys, indexed by key on the
    // first lookup through at() or find().
    struct Index;

    // What only a root Reader made with a path or of a Json value holds; the
    // Readers taken from it reach it through their parents.
    struct Root {
        std::string path;
        std::optional<Document> copy; // of a Json value
    };

    simdjson::dom::element value_;
    const Reader *parent_ = nullptr;
    std::string_view key_;
    std::size_t index_ = noIndex;
    std::shared_ptr<const Root> root_;
    mutable std::shared_ptr<const Index> keyIndex_;
};

// One member of an object as Reader::members finds it: absent when the key is
// missing or null. Its reads fail as those of Reader::at and Reader::find do.
class Member {
public:
    Member() = default;

    explicit operator bool() const { return present_; }
    // The value; an absent one fails with keyNotFound.
    Reader value() const {
        if (!present_)
            missing();
        return Reader(value_, object_, key_);
    }
    std::optional<Reader> optValue() const {
        if (!present_)
            return std::nullopt;
        return Reader(value_, object_, key_);
    }

    QString string() const;
    bool boolean() const { return value().boolean(); }
    qint64 int64() const;
    double number() const { return value().number(); }
    std::optional<QString> optString() const;
    std::optional<bool> optBoolean() const;
    std::optional<qint64> optInt64() const;
    std::optional<double> optNumber() const;

private:
    friend class Reader;
    [[noreturn]] void missing() const;

    const Reader *object_ = nullptr;
    std::string_view key_;
    simdjson::dom::element value_;
    bool present_ = false;
};

template <std::size_t N> std::array<Member, N> Reader::members(const std::string_view (&keys)[N]) const {
    static_assert(N <= maxMembers);
    std::array<Member, N> found;
    for (std::size_t i = 0; i < N; ++i) {
        found[i].object_ = this;
        found[i].key_ = keys[i];
    }
    findMembers(found.data(), N);
    return found;
}

} // namespace quillfen::json
