#pragma once

// Strict JSON reading and ordered writing, shared by the stored files and the
// provider replies. Reading follows one rule everywhere: a required key that is
// missing or null, or any value of another type, fails the whole document with
// a DecodeError that names the path of the value ("data[3].created").

#include <QByteArray>
#include <QByteArrayView>
#include <QMap>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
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

class Reader;

// Parses a whole document; bytes that are not JSON (or not UTF-8) throw DecodeError.
Json parse(QByteArrayView bytes);

// Parses a whole document that must be an array and hands each element to
// `each` as soon as it is read, keeping none of them: a long list is never held
// as one document. Throws DecodeError as parse() does, when the document is no
// array, and whatever `each` throws.
void forEachElement(QByteArrayView bytes, const std::function<void(const Reader &)> &each);

// Compact text of a document, or nothing when it holds a number that is not
// finite (JSON has no form for one, and the file's reader would reject it).
std::optional<QByteArray> dump(const OrderedJson &value);

// A read-only view of one value and where it sits in the document.
class Reader {
public:
    explicit Reader(const Json &value, std::string path = {});

    const Json &value() const { return *value_; }
    const std::string &path() const { return path_; }
    bool isNull() const { return value_->is_null(); }
    bool isObject() const { return value_->is_object(); }
    bool isArray() const { return value_->is_array(); }

    // Members of an object. `at` requires the key with a non-null value; `find`
    // gives nothing for an absent or null key. Both fail when this is no object.
    Reader at(std::string_view key) const;
    std::optional<Reader> find(std::string_view key) const;

    // Elements of an array; fails when this is no array.
    template <typename F> void forEach(F &&each) const {
        requireArray();
        std::size_t index = 0;
        for (const auto &element : *value_)
            each(Reader(element, path_ + "[" + std::to_string(index++) + "]"));
    }
    std::size_t size() const;

    QString string() const;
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
    void requireObject() const;
    void requireArray() const;
    std::string child(std::string_view key) const;

    const Json *value_;
    std::string path_;
};

} // namespace quillfen::json
