#ifndef PELM_TOOLS_INTERNAL_CONSOLE_HANDLERS_H_
#define PELM_TOOLS_INTERNAL_CONSOLE_HANDLERS_H_

// Internal to the module shell library: how Console::add() calls a handler of any of its forms
// with a line's words. <pelm_tools/console.h> includes this header; include that one.

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace pelm_tools {

namespace internal {

// argumentsOf() and parsedBy(), declared in <pelm_tools/arguments.h> before Arguments, whose
// friends they are, split a line into words and read them by a Syntax. parsedBy() throws
// HelpRequested for -h or --help where the syntax leaves them to the console.
struct HelpRequested {};

// `word` quoted for a message, with bytes that a terminal would act on escaped.
std::string quotedForMessage(std::string_view word);

// Throws ArgumentError(what).
[[noreturn]] void throwArgumentError(const std::string& what);

// The words that the handler's parameters take, counted for the messages.
[[noreturn]] void throwWrongCount(std::size_t wanted, bool orMore, std::size_t given);

template <typename T>
inline constexpr bool kIsWordList = std::is_same_v<T, std::vector<std::string>>;

template <typename T>
inline constexpr bool kIsConvertedWord =
    std::is_same_v<T, std::string> || std::is_integral_v<T> || std::is_floating_point_v<T>;

template <typename T>
struct IsOptionalWord : std::false_type {};
template <typename T>
struct IsOptionalWord<std::optional<T>> : std::bool_constant<kIsConvertedWord<T>> {};
template <typename T>
inline constexpr bool kIsOptionalWord = IsOptionalWord<T>::value;

// The truth value that `word` names (true/false, yes/no, on/off, 1/0, in any case); throws
// ArgumentError for another word.
bool truthOf(const std::string& word);

// std::from_chars, also for floating types where the C++ library lacks them (libc++ before
// 17): strtod and its kin then, which read the C locale's decimal point as well.
template <typename T>
std::from_chars_result fromChars(const char* start, const char* end, T& value) {
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
  return std::from_chars(start, end, value);
#else
  if constexpr (std::is_floating_point_v<T>) {
    const std::string text(start, end);
    char* stop = nullptr;
    errno = 0;
    const long double read = std::strtold(text.c_str(), &stop);
    value = static_cast<T>(read);
    const bool outOfRange = errno == ERANGE || read > std::numeric_limits<T>::max() ||
                            read < std::numeric_limits<T>::lowest();
    return {start + (stop - text.c_str()),
            outOfRange ? std::errc::result_out_of_range : std::errc()};
  } else {
    return std::from_chars(start, end, value);
  }
#endif
}

// Whether `digits` is a number in decimal as a word writes it, its sign left off: digits, and
// for a floating type a fraction and an exponent (no "nan", "inf", hexadecimal or second sign).
template <typename T>
bool decimalDigits(std::string_view digits) {
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t at = 0;
  std::size_t whole = 0;
  while (at < digits.size() && isDigit(digits[at])) {
    ++at;
    ++whole;
  }
  if constexpr (std::is_floating_point_v<T>) {
    std::size_t fraction = 0;
    if (at < digits.size() && digits[at] == '.') {
      while (++at < digits.size() && isDigit(digits[at])) {
        ++fraction;
      }
    }
    if (whole + fraction == 0) {
      return false;
    }
    if (at < digits.size() && (digits[at] == 'e' || digits[at] == 'E')) {
      ++at;
      if (at < digits.size() && (digits[at] == '+' || digits[at] == '-')) {
        ++at;
      }
      std::size_t exponent = 0;
      while (at < digits.size() && isDigit(digits[at])) {
        ++at;
        ++exponent;
      }
      if (exponent == 0) {
        return false;
      }
    }
  } else if (whole == 0) {
    return false;
  }
  return at == digits.size();
}

// `word` as a `T`: the word itself, or a number written in decimal that it holds whole, with one
// optional sign. For an unsigned type, "-0" is zero and any other negative number out of range.
template <typename T>
T convertWord(const std::string& word) {
  if constexpr (std::is_same_v<T, std::string>) {
    return word;
  } else if constexpr (std::is_same_v<T, bool>) {
    return truthOf(word);
  } else if constexpr (std::is_same_v<T, char>) {
    if (word.size() != 1) {
      throwArgumentError(quotedForMessage(word) + " is not one character");
    }
    return word.front();
  } else {
    T value{};
    const char* const end = word.data() + word.size();
    const char* start = word.data();
    const bool negative = start != end && *start == '-';
    const std::string_view digits(start + (negative || (start != end && *start == '+') ? 1 : 0),
                                  static_cast<std::size_t>(end - start) -
                                      (negative || (start != end && *start == '+') ? 1 : 0));
    if (!decimalDigits<T>(digits)) {
      throwArgumentError(quotedForMessage(word) + " is not a number");
    }
    if constexpr (std::is_unsigned_v<T>) {
      if (negative) {
        if (digits.find_first_not_of('0') == std::string_view::npos) {
          return T{0};
        }
        throwArgumentError(quotedForMessage(word) + " is out of range");
      }
    }
    if (!negative) {
      start = digits.data();  // from_chars takes no '+'
    }
    const auto [stop, error] = fromChars(start, end, value);
    if (error == std::errc::result_out_of_range) {
      throwArgumentError(quotedForMessage(word) + " is out of range");
    }
    if (error != std::errc() || stop != end) {
      throwArgumentError(quotedForMessage(word) + " is not a number");
    }
    return value;
  }
}

// What a handler takes, told from its call operator's or function's type.
template <typename F, typename = void>
struct Parameters : Parameters<decltype(&F::operator())> {};
template <typename C, typename R, typename... A>
struct Parameters<R (C::*)(A...) const> {
  using Types = std::tuple<std::decay_t<A>...>;
};
template <typename C, typename R, typename... A>
struct Parameters<R (C::*)(A...)> {
  using Types = std::tuple<std::decay_t<A>...>;
};
template <typename R, typename... A>
struct Parameters<R (*)(A...)> {
  using Types = std::tuple<std::decay_t<A>...>;
};
template <typename R, typename... A>
struct Parameters<R(A...)> {
  using Types = std::tuple<std::decay_t<A>...>;
};

// Whether the last of the parameters takes the remaining words.
template <typename... P>
struct LastTakesTheRest : std::false_type {};
template <typename P>
struct LastTakesTheRest<P> : std::bool_constant<kIsWordList<P>> {};
template <typename P, typename Q, typename... R>
struct LastTakesTheRest<P, Q, R...> : LastTakesTheRest<Q, R...> {};

// Whether the handler takes the words as they are.
template <typename Types>
struct TakesArguments : std::false_type {};
template <>
struct TakesArguments<std::tuple<Arguments>> : std::true_type {};

// Calls `handler` with `words` converted to its parameters' types; an optional parameter
// without a word is left empty.
template <typename F, typename... P, std::size_t... I>
void callTyped(F& handler, const Arguments& words, std::tuple<P...>*, std::index_sequence<I...>) {
  constexpr std::size_t count = sizeof...(P);
  constexpr bool takesTheRest = LastTakesTheRest<P...>::value;
  constexpr std::size_t fixed = takesTheRest ? count - 1 : count;
  constexpr std::size_t required = (std::size_t{kIsConvertedWord<P> ? 1 : 0} + ... + 0);
  if (words.size() < required || (!takesTheRest && words.size() > fixed)) {
    if (words.size() > fixed) {
      throwArgumentError("unexpected argument " + quotedForMessage(words[fixed]));
    }
    throwWrongCount(required, takesTheRest || required < fixed, words.size());
  }
  // Each word converted in turn, left to right, so that the first bad one is the one named.
  std::tuple<P...> values;
  ((std::get<I>(values) = [&]() -> P {
     if constexpr (kIsWordList<P>) {
       return std::vector<std::string>(
           words.begin() + static_cast<std::ptrdiff_t>(std::min(I, words.size())), words.end());
     } else if constexpr (kIsOptionalWord<P>) {
       if (I >= words.size()) {
         return std::nullopt;
       }
       return convertWord<typename P::value_type>(words[I]);
     } else {
       return convertWord<P>(words[I]);
     }
   }()),
   ...);
  std::apply(handler, std::move(values));
}

// Whether the parameters come in the order that a line's words can fill: the required words,
// then the optional ones, then at most a last list of the rest.
template <typename... P>
constexpr bool inFillableOrder() {
  constexpr bool isRequired[] = {kIsConvertedWord<P>..., false};
  constexpr bool isOptional[] = {kIsOptionalWord<P>..., false};
  constexpr bool isList[] = {kIsWordList<P>..., false};
  bool optionalSeen = false;
  for (std::size_t i = 0; i < sizeof...(P); ++i) {
    if ((isRequired[i] && optionalSeen) || (isList[i] && i + 1 != sizeof...(P))) {
      return false;
    }
    optionalSeen = optionalSeen || isOptional[i];
  }
  return true;
}

// Whether a handler's parameters are a form that Console::add() takes.
template <typename Types>
struct TakesWords;
template <typename... P>
struct TakesWords<std::tuple<P...>> {
  static constexpr bool value =
      (((kIsConvertedWord<P> || kIsOptionalWord<P> || kIsWordList<P>)&&...) &&
       inFillableOrder<P...>()) ||
      std::is_same_v<std::tuple<P...>, std::tuple<Arguments>>;
};

// The placeholder for a parameter of type T in a usage line.
template <typename T>
std::string placeholderOf() {
  if constexpr (kIsOptionalWord<T>) {
    return "[" + placeholderOf<typename T::value_type>() + "]";
  } else if constexpr (kIsWordList<T>) {
    return "[WORD...]";
  } else if constexpr (std::is_same_v<T, bool>) {
    return "BOOL";
  } else if constexpr (std::is_same_v<T, char>) {
    return "CHAR";
  } else if constexpr (std::is_integral_v<T>) {
    return "N";
  } else if constexpr (std::is_floating_point_v<T>) {
    return "NUMBER";
  } else {
    return "WORD";
  }
}

// The usage of a handler that takes `Types`, after its name: its parameters' placeholders; none
// for a handler that takes the words as they are.
template <typename Types>
struct UsageOf;
template <typename... P>
struct UsageOf<std::tuple<P...>> {
  static std::optional<std::string> get() {
    if constexpr (std::is_same_v<std::tuple<P...>, std::tuple<Arguments>>) {
      return std::nullopt;
    } else {
      std::string usage;
      ((usage += (usage.empty() ? "" : " ") + placeholderOf<P>()), ...);
      return usage;
    }
  }
};

template <typename F>
using HandlerTypes = typename Parameters<std::decay_t<F>>::Types;

// The handler, of any form that Console::add() takes, as a command over the rest of the line,
// its words read by `syntax` where there is one.
template <typename F>
auto commandOf(F handler, std::shared_ptr<const Syntax> syntax = nullptr) {
  using Types = HandlerTypes<F>;
  static_assert(TakesWords<Types>::value,
                "a console handler takes nothing, std::string_view, const pelm_tools::Arguments&, "
                "or std::string, bool, char, integral and floating parameters, then "
                "std::optional of those, and a last std::vector<std::string>");
  return [handler = std::move(handler), syntax = std::move(syntax)](std::string_view rest) mutable {
    Arguments words = argumentsOf(rest);
    if (syntax != nullptr) {
      words = parsedBy(*syntax, std::move(words));
    }
    if constexpr (TakesArguments<Types>::value) {
      handler(words);
    } else {
      callTyped(handler, words, static_cast<Types*>(nullptr),
                std::make_index_sequence<std::tuple_size_v<Types>>());
    }
  };
}

}  // namespace internal
}  // namespace pelm_tools

#endif  // PELM_TOOLS_INTERNAL_CONSOLE_HANDLERS_H_
