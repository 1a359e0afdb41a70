#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace crivana::detail {

// The compiler spells a value that names an enumerator by its name, and any other as a cast
// ("(E)3"): so the enumerators are counted without a sentinel that every switch would have to name.
template <auto V>
constexpr std::string_view spelledValue() {
    return __PRETTY_FUNCTION__;
}

template <class E, long long I>
constexpr bool isEnumerator() {
    constexpr std::string_view text = spelledValue<static_cast<E>(I)>();
    constexpr std::size_t at = text.find("V = ");
    static_assert(at != std::string_view::npos, "a compiler that spells template arguments differently");
    return text[at + 4] != '(';
}

template <class E, long long First, std::size_t... I>
constexpr std::size_t countEnumerators(std::index_sequence<I...>) {
    std::size_t count = 0;
    // Counts up to the first value without a name: the enumerators run First, First + 1, ...
    (void)((isEnumerator<E, First + (long long)I>() ? (++count, true) : false) && ...);
    return count;
}

/// How many enumerators `E` has from `First` on, numbered without gaps (at most 64).
template <class E, long long First = 0>
inline constexpr std::size_t kEnumeratorCount = countEnumerators<E, First>(std::make_index_sequence<64>{});

/// Wire names of `E` in declaration order, so an enumerator's index is its position. The size is
/// checked against the enum itself: an enumerator added without its name does not build.
template <class E, std::size_t N>
struct EnumNames {
    static_assert(N == kEnumeratorCount<E>, "every enumerator needs its wire name, in declaration order");
    std::array<std::string_view, N> names;

    constexpr std::string_view operator()(E value) const {
        const auto index = static_cast<std::size_t>(value);
        return index < N ? names[index] : std::string_view();
    }
    constexpr std::optional<E> find(std::string_view name) const {
        for (std::size_t i = 0; i < N; ++i) {
            if (names[i] == name)
                return static_cast<E>(i);
        }
        return std::nullopt;
    }
};

template <class E, class... Names>
constexpr EnumNames<E, sizeof...(Names)> enumNames(Names... names) {
    return {{std::string_view(names)...}};
}

}  // namespace crivana::detail
