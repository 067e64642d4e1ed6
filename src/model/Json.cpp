#include "Json.h"

#include <cmath>
#include <limits>

namespace quillfen::json {

namespace {

const char *typeName(const Json &value) {
    switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::object: return "an object";
    case Json::value_t::array: return "an array";
    case Json::value_t::string: return "a string";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "a number";
    default: return "an unknown value";
    }
}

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
DecodeError parseFailure(const Json::exception &error) {
    constexpr std::size_t limit = 300;
    std::string text = error.what();
    if (text.size() > limit) {
        std::size_t cut = limit;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut; // not inside a UTF-8 sequence
        text.resize(cut);
        text += "\u2026";
    }
    return DecodeError("dataCorrupted: " + text);
}

} // namespace

Json parse(QByteArrayView bytes) {
    try {
        return Json::parse(bytes.begin(), bytes.end());
    } catch (const Json::exception &error) {
        throw parseFailure(error);
    }
}

void forEachElement(QByteArrayView bytes, const std::function<void(const Reader &)> &each) {
    bool topIsArray = false;
    std::size_t index = 0;
    // Elements of the top array sit at depth 1; an element that ends is
    // handed over and dropped from the document.
    const Json::parser_callback_t callback = [&](int depth, Json::parse_event_t event, Json &parsed) {
        if (depth == 0 && event == Json::parse_event_t::array_start)
            topIsArray = true;
        if (depth != 1 || !topIsArray)
            return true;
        switch (event) {
        case Json::parse_event_t::object_end:
        case Json::parse_event_t::array_end:
        case Json::parse_event_t::value:
            each(Reader(parsed, "[" + std::to_string(index++) + "]"));
            return false;
        default: return true;
        }
    };
    Json root;
    try {
        root = Json::parse(bytes.begin(), bytes.end(), callback);
    } catch (const Json::exception &error) {
        throw parseFailure(error);
    }
    if (!root.is_array())
        Reader(root).fail(std::string("typeMismatch: expected an array, found ") + typeName(root));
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

Reader::Reader(const Json &value, std::string path) : value_(&value), path_(std::move(path)) {}

void Reader::fail(std::string_view what) const {
    throw DecodeError(std::string(what) + " at " + (path_.empty() ? std::string("the top level") : path_));
}

void Reader::requireObject() const {
    if (!value_->is_object())
        fail(std::string("typeMismatch: expected an object, found ") + typeName(*value_));
}

void Reader::requireArray() const {
    if (!value_->is_array())
        fail(std::string("typeMismatch: expected an array, found ") + typeName(*value_));
}

std::string Reader::child(std::string_view key) const {
    return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
}

Reader Reader::at(std::string_view key) const {
    requireObject();
    const auto it = value_->find(key);
    if (it == value_->end() || it->is_null())
        throw DecodeError("keyNotFound: " + child(key));
    return Reader(*it, child(key));
}

std::optional<Reader> Reader::find(std::string_view key) const {
    requireObject();
    const auto it = value_->find(key);
    if (it == value_->end() || it->is_null())
        return std::nullopt;
    return Reader(*it, child(key));
}

std::size_t Reader::size() const {
    requireArray();
    return value_->size();
}

QString Reader::string() const {
    if (!value_->is_string())
        fail(std::string("typeMismatch: expected a string, found ") + typeName(*value_));
    return QString::fromStdString(value_->get_ref<const std::string &>());
}

bool Reader::boolean() const {
    if (!value_->is_boolean())
        fail(std::string("typeMismatch: expected a boolean, found ") + typeName(*value_));
    return value_->get<bool>();
}

qint64 Reader::int64() const {
    switch (value_->type()) {
    case Json::value_t::number_integer:
        return value_->get<std::int64_t>();
    case Json::value_t::number_unsigned: {
        const auto n = value_->get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            fail("dataCorrupted: number does not fit a 64-bit integer");
        return static_cast<qint64>(n);
    }
    case Json::value_t::number_float: {
        const double d = value_->get<double>();
        // 2^63 is exactly representable; the range check must exclude it.
        if (!std::isfinite(d) || d != std::trunc(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
            fail("dataCorrupted: number is not a 64-bit integer");
        return static_cast<qint64>(d);
    }
    default:
        fail(std::string("typeMismatch: expected an integer, found ") + typeName(*value_));
    }
}

double Reader::number() const {
    if (!value_->is_number())
        fail(std::string("typeMismatch: expected a number, found ") + typeName(*value_));
    const double d = value_->get<double>();
    if (!std::isfinite(d))
        fail("dataCorrupted: number is not finite");
    return d;
}

QMap<QString, QString> Reader::stringMap() const {
    requireObject();
    QMap<QString, QString> map;
    for (auto it = value_->begin(); it != value_->end(); ++it)
        map.insert(QString::fromStdString(it.key()), Reader(it.value(), child(it.key())).string());
    return map;
}

std::optional<QString> Reader::optString(std::string_view key) const {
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

} // namespace quillfen::json
