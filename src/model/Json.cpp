/*
 * Reads JSON through simdjson and uses nlohmann::json for values built in memory, for output and
 * for the wording of syntax errors. read() turns bytes into a Document, a Reader walks it and
 * checks types, and findMembers() fills several Members in one pass over an object. Faults in the
 * input surface as a DecodeError, with the path of the value where one is known. Readers point
 * into their Document and at the Reader they came from, so both must outlive them. The parser and
 * one spare document are kept per thread.
 */
#include "Json.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <thread>
#include <limits>
#include <vector>

namespace quillfen::json {

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;
using Nlohmann = nlohmann::json;

// Documents up to this size keep their parser's buffers (and a spare tape) for
// the next parse on the same thread; a larger one, such as a long feed, gives
// them back at once.
constexpr std::size_t keptCapacity = std::size_t(4) << 20;

// The parser is only working space: results are written to the caller's own document, so a later
// parse on this thread leaves earlier Documents intact.
simdjson::dom::parser &threadParser() {
    thread_local simdjson::dom::parser parser;
    return parser;
}

// Filled when a Document is destroyed or assigned over, emptied by read(). The spare belongs to
// the thread where that happens, which need not be the one that parsed it.
std::unique_ptr<simdjson::dom::document> &spareDocument() {
    thread_local std::unique_ptr<simdjson::dom::document> spare;
    return spare;
}

const char *typeName(const element &value) {
    switch (value.type()) {
    case element_type::NULL_VALUE: return "null";
    case element_type::OBJECT: return "an object";
    case element_type::ARRAY: return "an array";
    case element_type::STRING: return "a string";
    case element_type::BOOL: return "a boolean";
    case element_type::INT64:
    case element_type::UINT64:
    case element_type::DOUBLE: return "a number";
    }
    return "an unknown value";
}

// The texts of provider replies are mostly ASCII, which Qt widens for less
// than it decodes UTF-8 (simdjson has checked that the bytes are UTF-8).
QString textOf(std::string_view text) {
    // All bytes are OR-ed together, eight at a time, then one by one for the rest. ASCII bytes
    // have their top bit clear, so one set top bit in the sum sends the whole text to the UTF-8
    // decoder.
    std::uint64_t bits = 0;
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, sizeof word);
        bits |= word;
    }
    for (; at < text.size(); ++at)
        bits |= static_cast<unsigned char>(text[at]);
    if ((bits & 0x8080808080808080u) == 0)
        return QString::fromLatin1(text.data(), qsizetype(text.size()));
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

const char *nlohmannTypeName(const Nlohmann &value) {
    switch (value.type()) {
    case Nlohmann::value_t::null: return "null";
    case Nlohmann::value_t::object: return "an object";
    case Nlohmann::value_t::array: return "an array";
    case Nlohmann::value_t::string: return "a string";
    case Nlohmann::value_t::boolean: return "a boolean";
    case Nlohmann::value_t::number_integer:
    case Nlohmann::value_t::number_unsigned:
    case Nlohmann::value_t::number_float: return "a number";
    default: return "an unknown value";
    }
}

// nlohmann writes NaN and infinity as null, which would lose the number without a word; dump()
// asks here first.
bool allFinite(const OrderedJson &value) {
    switch (value.type()) {
    case OrderedJson::value_t::number_float:
        return std::isfinite(value.get<double>());
    case OrderedJson::value_t::object:
    case OrderedJson::value_t::array:
        for (const auto &element : value)
            if (!allFinite(element))
                return false;
        return true;
    default:
        return true;
    }
}

// The parser's message quotes the token it read last, which can be the whole
// rest of a huge document; the text keeps its start.
DecodeError parseFailure(const Nlohmann::exception &error) {
    constexpr std::size_t limit = 300;
    std::string text = error.what();
    if (text.size() > limit) {
        std::size_t cut = limit;
        // Continuation bytes have the form 10xxxxxx. If byte 300 is the second byte of a two-byte
        // letter, the cut moves to 299 and the letter is dropped whole.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut; // not inside a UTF-8 sequence
        text.resize(cut);
        text += "\u2026";
    }
    return DecodeError("dataCorrupted: " + text);
}

// Bytes that simdjson refused: nlohmann's message says where and why. What
// nlohmann takes and simdjson does not (a number beyond 64 bits, nesting
// deeper than simdjson's limit) is refused with simdjson's reason.
[[noreturn]] void refuse(QByteArrayView bytes, simdjson::error_code code) {
    try {
        const Nlohmann accepted = Nlohmann::parse(bytes.begin(), bytes.end());
        (void)accepted;
    } catch (const Nlohmann::exception &error) {
        throw parseFailure(error);
    }
    // Reached only when nlohmann took the bytes, so its parse has no message to give.
    throw DecodeError(std::string("dataCorrupted: ") + simdjson::error_message(code));
}

// simdjson's own limit of nesting; dump() would recurse as deep as a value goes.
constexpr std::size_t deepestNesting = simdjson::DEFAULT_MAX_DEPTH - 1;

// Keeps its own stack of values, since a recursive check could itself run out of stack on the
// input it is there to catch. The top value has depth 1, and only arrays and objects count.
bool nestedTooDeep(const Nlohmann &value) {
    std::vector<std::pair<const Nlohmann *, std::size_t>> pending{{&value, 1}};
    while (!pending.empty()) {
        const auto [next, depth] = pending.back();
        pending.pop_back();
        if (!next->is_structured())
            continue;
        if (depth > deepestNesting)
            return true;
        for (const Nlohmann &inner : *next)
            pending.push_back({&inner, depth + 1});
    }
    return false;
}

// The old streaming reader, for bytes that simdjson refused: it hands over the
// elements before the fault and then fails there, or reads what only it takes.
void forEachElementStreamed(QByteArrayView bytes, const std::function<void(const Reader &)> &each) {
    bool topIsArray = false;
    std::size_t index = 0;
    const Nlohmann::parser_callback_t callback = [&](int depth, Nlohmann::parse_event_t event,
                                                     Nlohmann &parsed) {
        if (depth == 0 && event == Nlohmann::parse_event_t::array_start)
            topIsArray = true;
        // An element of the top array is finished at depth 1. Deeper values are kept, so that they
        // are there when the element around them ends.
        if (depth != 1 || !topIsArray)
            return true;
        switch (event) {
        case Nlohmann::parse_event_t::object_end:
        case Nlohmann::parse_event_t::array_end:
        case Nlohmann::parse_event_t::value: {
            // Each element is read through simdjson like any other document.
            // Appended, not "[" + …: GCC 12 warns of a false overlap in the inlined insert.
            const std::string where = std::string("[").append(std::to_string(index)).append("]");
            // Must come before dump(), which recurses into the value.
            if (nestedTooDeep(parsed))
                throw DecodeError(std::string("dataCorrupted: ") + simdjson::error_message(simdjson::DEPTH_ERROR) +
                                  " at " + where);
            const std::string text = parsed.dump();
            const Document one = read(QByteArrayView(text.data(), qsizetype(text.size())));
            each(Reader(one, where));
            ++index;
            // Returning false discards the element just handed over, so the top array does not
            // grow with the input.
            return false;
        }
        default: return true;
        }
    };
    Nlohmann root;
    try {
        root = Nlohmann::parse(bytes.begin(), bytes.end(), callback);
    } catch (const Nlohmann::exception &error) {
        throw parseFailure(error);
    }
    // With another kind of value at the top the callback keeps everything and calls nothing, so
    // the mismatch is found here, after the parse.
    if (!root.is_array())
        throw DecodeError(std::string("typeMismatch: expected an array, found ") + nlohmannTypeName(root) +
                          " at the top level");
}

} // namespace

// Parses a real null, so that a default-built Document has a root that can be read like any other.
Document::Document() : Document(read(QByteArrayView("null", 4))) {}

Document::~Document() {
    // Hands the buffers to this thread's next read(), replacing an earlier spare. A document above
    // the limit, or one already moved from, is not kept.
    if (document_ && document_->capacity() <= keptCapacity)
        spareDocument() = std::move(document_);
}

// The root may be copied as it is: it points into the heap document, which keeps its address when
// its owner moves. The source's root must not be read afterwards unless it is assigned anew.
Document::Document(Document &&other) noexcept : document_(std::move(other.document_)), root_(other.root_) {}

Document &Document::operator=(Document &&other) noexcept {
    // Without this check a self-move would give the document away as a spare and leave this one
    // empty.
    if (this != &other) {
        if (document_ && document_->capacity() <= keptCapacity)
            spareDocument() = std::move(document_);
        document_ = std::move(other.document_);
        root_ = other.root_;
    }
    return *this;
}

Json parse(QByteArrayView bytes) {
    try {
        return Json::parse(bytes.begin(), bytes.end());
    } catch (const Json::exception &error) {
        throw parseFailure(error);
    }
}

Document read(QByteArrayView bytes) {
    Document parsed(Document::Empty{});
    std::unique_ptr<simdjson::dom::document> &spare = spareDocument();
    // Moving the spare out leaves null behind, so two live Documents cannot share it. If parsing
    // fails, the destructor of `parsed` can put the buffers back.
    parsed.document_ = spare ? std::move(spare) : std::make_unique<simdjson::dom::document>();
    const std::size_t size = std::size_t(bytes.size());
    // No bytes may come without an address; the parser copies from it all the same.
    const char *const data = bytes.data() ? bytes.data() : "";
    simdjson::simdjson_result<element> root = simdjson::error_code::UNINITIALIZED;
    if (size <= keptCapacity) {
        root = threadParser().parse_into_document(*parsed.document_, data, size);
    } else {
        // Above 4 MiB a local parser is used, and its buffers are freed at the end of this block.
        // The root stays valid, because what it points to lies in the document.
        simdjson::dom::parser large;
        root = large.parse_into_document(*parsed.document_, data, size);
    }
    if (root.error())
        refuse(bytes, root.error());
    parsed.root_ = root.value_unsafe();
    return parsed;
}

void forEachElement(QByteArrayView bytes, const std::function<void(const Reader &)> &each) {
    std::optional<Document> document;
    try {
        // Only the parse stands inside the try. A DecodeError thrown by `each` must reach the
        // caller; caught here, it would start the elements over from the first.
        document.emplace(read(bytes));
    } catch (const DecodeError &) {
        forEachElementStreamed(bytes, each);
        return;
    }
    const Reader root(*document);
    if (!root.isArray())
        root.fail(std::string("typeMismatch: expected an array, found ") + typeName(document->root()));
    const simdjson::dom::array items = document->root().get_array().value_unsafe();
    std::size_t index = 0;
    for (const element item : items)
        each(Reader(item, nullptr, index++));
}

void forEachElementInParts(QByteArrayView bytes, int parts,
                           const std::function<void(std::size_t count, int parts)> &start,
                           const std::function<void(int part, std::size_t index, const Reader &)> &each) {
    std::optional<Document> document;
    try {
        document.emplace(read(bytes));
    } catch (const DecodeError &) {
        // Streaming cannot know the number of elements in advance, so the count is given as 0,
        // meaning unknown, with everything in part 0. Callers must not size fixed storage by it.
        start(0, 1);
        std::size_t index = 0;
        forEachElementStreamed(bytes, [&](const Reader &item) { each(0, index++, item); });
        return;
    }
    const Reader root(*document);
    if (!root.isArray())
        root.fail(std::string("typeMismatch: expected an array, found ") + typeName(document->root()));
    const simdjson::dom::array items = document->root().get_array().value_unsafe();
    // Where each run begins; the walk over the tape that finds them is cheap
    // next to reading the elements.
    std::vector<element> elements;
    elements.reserve(items.size());
    for (const element item : items)
        elements.push_back(item);
    const std::size_t count = elements.size();
    // One run per full 4096 elements, at least one and at most `parts`: with 8 parts, 100 elements
    // give 1 run, 10,000 give 2 and 100,000 give 8. The inner max keeps the upper bound of the
    // clamp from falling below the lower one.
    const int runs = int(std::clamp<std::size_t>(count / 4096, 1, std::size_t(std::max(parts, 1))));
    start(count, runs);
    // One slot for each run, so the threads never write to the same one.
    std::vector<std::exception_ptr> faults(static_cast<std::size_t>(runs));
    // Runs work at the same time, so `each` may only touch data of its own part or data that is
    // guarded. Within a part the indexes rise.
    const auto run = [&](int part) {
        // Each run ends where the next begins, so no element is missed or read twice. 12,290
        // elements in 3 runs split at 4096 and 8193.
        const std::size_t from = count * std::size_t(part) / std::size_t(runs);
        const std::size_t to = count * std::size_t(part + 1) / std::size_t(runs);
        try {
            for (std::size_t index = from; index < to; ++index)
                each(part, index, Reader(elements[index], nullptr, index));
        } catch (...) {
            // An exception that left a thread's function would end the process, so it is carried
            // to the calling thread.
            faults[std::size_t(part)] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    for (int part = 1; part < runs; ++part)
        threads.emplace_back(run, part);
    // The calling thread does the first part itself. Faults in it are stored too, so the joins
    // below are still reached.
    run(0);
    for (std::thread &thread : threads)
        thread.join();
    // Each run stops at its first fault, and the runs are checked in order, so the fault of the
    // lowest index is the one thrown. Later parts may have handed over elements by then.
    for (const std::exception_ptr &fault : faults)
        if (fault)
            std::rethrow_exception(fault);
}

std::optional<QByteArray> dump(const OrderedJson &value) {
    if (!allFinite(value))
        return std::nullopt;
    try {
        return QByteArray::fromStdString(value.dump());
    } catch (const OrderedJson::exception &) {
        return std::nullopt; // a string that is not UTF-8
    }
}

// The Reader does not own the document. A root record is made only for a path that is not empty,
// which saves the allocation in the plain case.
Reader::Reader(const Document &document, std::string path) : value_(document.root()) {
    if (!path.empty())
        root_ = std::make_shared<const Root>(Root{std::move(path), std::nullopt});
}

Reader::Reader(const Json &value, std::string path) {
    // Checked before dump(), which recurses. The root record is set first, because fail() takes
    // the path from it.
    if (nestedTooDeep(value)) {
        root_ = std::make_shared<const Root>(Root{std::move(path), std::nullopt});
        fail(std::string("dataCorrupted: ") + simdjson::error_message(simdjson::DEPTH_ERROR));
    }
    // The value is written out and parsed again, so that one kind of Reader serves both sources.
    // Bytes that are not UTF-8 are replaced here and do not throw.
    const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    auto root = std::make_shared<Root>(
        Root{std::move(path), read(QByteArrayView(text.data(), qsizetype(text.size())))});
    // The value points into the copy held by the root record, so the record must stay alive as
    // long as the value is read.
    value_ = root->copy->root();
    root_ = std::move(root);
}

// Built on demand by climbing through the parents, so reading without a fault costs no text. Key
// "items", then index 2, then key "id" give "items[2].id".
std::string Reader::path() const {
    if (!parent_ && index_ == noIndex && key_.empty())
        return root_ ? root_->path : std::string();
    std::string above = parent_ ? parent_->path() : root_ ? root_->path : std::string();
    if (index_ != noIndex)
        return above + "[" + std::to_string(index_) + "]";
    return above.empty() ? std::string(key_) : above + "." + std::string(key_);
}

void Reader::fail(std::string_view what) const {
    const std::string where = path();
    throw DecodeError(std::string(what) + " at " + (where.empty() ? std::string("the top level") : where));
}

simdjson::dom::object Reader::requireObject() const {
    simdjson::dom::object object;
    if (value_.get_object().get(object))
        fail(std::string("typeMismatch: expected an object, found ") + typeName(value_));
    return object;
}

simdjson::dom::array Reader::requireArray() const {
    simdjson::dom::array array;
    if (value_.get_array().get(array))
        fail(std::string("typeMismatch: expected an array, found ") + typeName(value_));
    return array;
}

// The path a member would have. It serves for missing keys, where there is no value to make a
// Reader from.
std::string Reader::child(std::string_view key) const {
    const std::string above = path();
    return above.empty() ? std::string(key) : above + "." + std::string(key);
}

// A hash table for objects with many members. Entries hold the keys and values, slots hold entry
// numbers, and a taken slot sends the search on to the next one, wrapping at the end. Keys are
// views into the document and are not copied.
struct Reader::Index {
    struct Entry {
        std::string_view key;
        element value;
    };
    std::vector<Entry> entries;
    std::vector<std::uint32_t> slots; // entry + 1; 0 is an empty slot
    std::size_t mask = 0;

    // From the length and three letters: keys of one object seldom share all
    // four, and a shared slot only costs a comparison more.
    static std::size_t hash(std::string_view key) {
        const std::size_t n = key.size();
        // The letters below are read at 0, n / 2 and n - 1, which an empty key does not have.
        if (n == 0)
            return 0;
        const auto at = [&key](std::size_t i) { return std::size_t(static_cast<unsigned char>(key[i])); };
        const std::size_t h = (n * 0x9E3779B1u) ^ (at(0) * 0x85EBCA77u) ^ (at(n / 2) * 0xC2B2AE3Du) ^
                              (at(n - 1) * 0x27D4EB2Fu);
        // The mask keeps only low bits, so higher ones are folded down into them.
        return h ^ (h >> 15);
    }

    explicit Index(simdjson::dom::object object) {
        std::size_t capacity = 16;
        // The capacity stays a power of two, so that the mask can stand in for a remainder, and
        // twice the member count leaves the empty slots that end a search. 20 members need 40
        // slots and get 64, with a mask of 63.
        while (capacity < object.size() * 2)
            capacity *= 2;
        slots.assign(capacity, 0);
        mask = capacity - 1;
        entries.reserve(object.size());
        for (const simdjson::dom::key_value_pair field : object) {
            std::size_t at = hash(field.key) & mask;
            while (true) {
                const std::uint32_t slot = slots[at];
                if (slot == 0) {
                    entries.push_back({field.key, field.value});
                    slots[at] = std::uint32_t(entries.size());
                    break;
                }
                if (entries[slot - 1].key == field.key) {
                    entries[slot - 1].value = field.value; // the last of a repeated key counts
                    break;
                }
                at = (at + 1) & mask;
            }
        }
    }

    std::optional<element> find(std::string_view key) const {
        // Must probe in the same order as the constructor. An empty slot proves the key absent,
        // since inserting it would have used that slot.
        for (std::size_t at = hash(key) & mask;; at = (at + 1) & mask) {
            const std::uint32_t slot = slots[at];
            if (slot == 0)
                return std::nullopt;
            if (entries[slot - 1].key == key)
                return entries[slot - 1].value;
        }
    }
};

std::optional<element> Reader::member(std::string_view key) const {
    std::optional<element> found;
    if (keyIndex_) {
        found = keyIndex_->find(key);
    } else {
        const simdjson::dom::object object = requireObject();
        // Up to 8 members a plain scan is used. A larger object gets its index on the first
        // lookup, kept for later ones; this changes the Reader even in a const method, so threads
        // must not share one without a lock.
        if (object.size() <= 8) {
            // Every member is looked at, so that a key given twice keeps its last value.
            for (const simdjson::dom::key_value_pair field : object)
                if (field.key == key)
                    found = field.value;
        } else {
            keyIndex_ = std::make_shared<const Index>(object);
            found = keyIndex_->find(key);
        }
    }
    // A null counts as absent, so at() reports such a key as not found and find() returns nothing.
    if (found && found->is_null())
        return std::nullopt;
    return found;
}

namespace {

// A row of the table of wanted keys, from a key's length and first letter
// (for an empty key the NUL that ends every text of the document, 0 for a
// wanted one).
std::size_t memberRow(std::size_t length, char first) {
    // The mask keeps the row within the 64 of the table. "id" has length 2 and first letter 105:
    // 26 + 105 = 131, which gives row 3.
    return (length * 13 + static_cast<unsigned char>(first)) & 63;
}

} // namespace

// Fills all wanted members in one walk over the object. The count must not exceed maxMembers, the
// size of the chain array, and each number plus one must fit in a byte.
void Reader::findMembers(Member *members, std::size_t count) const {
    const simdjson::dom::object object = requireObject();
    // The wanted keys by length and first letter, chained where rows repeat:
    // most fields of the object are passed over on one look at the table.
    std::array<std::uint8_t, 64> first{}; // 1 + a wanted key of that row
    std::array<std::uint8_t, maxMembers> next{};
    // Going backwards and putting each key at the head of its row leaves the chains in rising
    // order. If two members want the same key, the first one gets the value.
    for (std::size_t i = count; i-- > 0;) {
        const std::string_view key = members[i].key_;
        const std::size_t row = memberRow(key.size(), key.empty() ? '\0' : key[0]);
        next[i] = first[row];
        first[row] = std::uint8_t(i + 1);
    }
    const auto end = object.end();
    // Every field is looked at, so that a key given twice keeps its last value.
    for (auto field = object.begin(); field != end; ++field) {
        const std::size_t length = field.key_length();
        const char *const text = field.key_c_str();
        for (std::size_t at = first[memberRow(length, text[0])]; at != 0; at = next[at - 1]) {
            Member &member = members[at - 1];
            // The row only narrows the choice; length and bytes decide, so keys that share a row
            // are not confused.
            if (member.key_.size() == length && std::memcmp(member.key_.data(), text, length) == 0) {
                member.value_ = field.value();
                member.present_ = true;
                break;
            }
        }
    }
    // Nulls are sorted out after the walk, when the last value of a repeated key is known: a 1
    // followed by a null for the same key counts as absent.
    for (std::size_t i = 0; i < count; ++i)
        if (members[i].present_ && members[i].value_.is_null())
            members[i].present_ = false;
}

Reader Reader::at(std::string_view key) const {
    const auto value = member(key);
    if (!value)
        throw DecodeError("keyNotFound: " + child(key));
    // The child gets `this` for its path, so this Reader must outlive it; do not chain from a
    // temporary and keep the result.
    return Reader(*value, this, key);
}

std::optional<Reader> Reader::find(std::string_view key) const {
    const auto value = member(key);
    if (!value)
        return std::nullopt;
    return Reader(*value, this, key);
}

std::size_t Reader::size() const {
    return requireArray().size();
}

QString Reader::string() const {
    return textOf(utf8());
}

// The view points into the document's text and is valid only while the document lives.
std::string_view Reader::utf8() const {
    std::string_view text;
    if (value_.get_string().get(text))
        fail(std::string("typeMismatch: expected a string, found ") + typeName(value_));
    return text;
}

bool Reader::boolean() const {
    bool value = false;
    if (value_.get_bool().get(value))
        fail(std::string("typeMismatch: expected a boolean, found ") + typeName(value_));
    return value;
}

qint64 Reader::int64() const {
    switch (value_.type()) {
    case element_type::INT64:
        return value_.get_int64().value_unsafe();
    case element_type::UINT64: {
        const std::uint64_t n = value_.get_uint64().value_unsafe();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            fail("dataCorrupted: number does not fit a 64-bit integer");
        return static_cast<qint64>(n);
    }
    case element_type::DOUBLE: {
        // A number written with a point or an exponent passes if it is whole: 3.0 gives 3 and 1e3
        // gives 1000, while 3.5 is refused.
        const double d = value_.get_double().value_unsafe();
        // 2^63 is exactly representable; the range check must exclude it.
        if (!std::isfinite(d) || d != std::trunc(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
            fail("dataCorrupted: number is not a 64-bit integer");
        return static_cast<qint64>(d);
    }
    default:
        fail(std::string("typeMismatch: expected an integer, found ") + typeName(value_));
    }
}

// Accepts integers as well; those beyond 2^53 may be rounded to the nearest double.
double Reader::number() const {
    double d = 0;
    switch (value_.type()) {
    case element_type::INT64: d = double(value_.get_int64().value_unsafe()); break;
    case element_type::UINT64: d = double(value_.get_uint64().value_unsafe()); break;
    case element_type::DOUBLE: d = value_.get_double().value_unsafe(); break;
    default: fail(std::string("typeMismatch: expected a number, found ") + typeName(value_));
    }
    if (!std::isfinite(d))
        fail("dataCorrupted: number is not finite");
    return d;
}

QMap<QString, QString> Reader::stringMap() const {
    QMap<QString, QString> map;
    // insert() replaces, so a key given twice keeps its last value.
    forEachMember(
        [&map](std::string_view key, const Reader &value) { map.insert(textOf(key), value.string()); });
    return map;
}

std::optional<QString> Reader::optString(std::string_view key) const {
    // Absent and null give nothing, but a value of the wrong type still throws; the other optional
    // reads do the same.
    if (auto member = find(key))
        return member->string();
    return std::nullopt;
}

std::optional<bool> Reader::optBoolean(std::string_view key) const {
    if (auto member = find(key))
        return member->boolean();
    return std::nullopt;
}

std::optional<qint64> Reader::optInt64(std::string_view key) const {
    if (auto member = find(key))
        return member->int64();
    return std::nullopt;
}

std::optional<double> Reader::optNumber(std::string_view key) const {
    if (auto member = find(key))
        return member->number();
    return std::nullopt;
}

// Words the fault just as Reader::at() does, so both ways of reading report a missing key alike.
void Member::missing() const {
    throw DecodeError("keyNotFound: " + object_->child(key_));
}

// The common reads take the value straight; a Reader is made for a fault's path.
QString Member::string() const {
    std::string_view text;
    if (present_ && !value_.get_string().get(text))
        return textOf(text);
    return value().string();
}

std::optional<QString> Member::optString() const {
    if (!present_)
        return std::nullopt;
    std::string_view text;
    if (!value_.get_string().get(text))
        return textOf(text);
    return value().string();
}

qint64 Member::int64() const {
    // Other kinds take the slower way through Reader::int64(), which still accepts a whole number
    // such as 3.0.
    if (present_ && value_.type() == simdjson::dom::element_type::INT64)
        return value_.get_int64().value_unsafe();
    return value().int64();
}

std::optional<bool> Member::optBoolean() const {
    if (!present_)
        return std::nullopt;
    return value().boolean();
}

std::optional<qint64> Member::optInt64() const {
    if (!present_)
        return std::nullopt;
    // The same short cut as in int64(), taken once an absent member has been ruled out.
    if (value_.type() == simdjson::dom::element_type::INT64)
        return value_.get_int64().value_unsafe();
    return value().int64();
}

std::optional<double> Member::optNumber() const {
    if (!present_)
        return std::nullopt;
    return value().number();
}

} // namespace quillfen::json
