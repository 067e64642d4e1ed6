#pragma once

// Hashing helpers shared by the records: an absent optional hashes apart from a
// present one, whatever the present value.

#include <QHashFunctions>

#include <optional>

namespace quillfen::detail {

template <typename T> size_t hashOptional(const std::optional<T> &value, size_t seed) {
    using ::qHash;
    return value ? qHashMulti(seed, true, *value) : qHashMulti(seed, false);
}

} // namespace quillfen::detail
