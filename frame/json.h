#pragma once
// The system's exact JSON on top of nlohmann::ordered_json.
//
// Records keep their fields in the order they were inserted (build them in
// declared order); objects that stand for maps must have their keys in byte
// order, which SortedKeys() gives. Write() produces the exact bytes every
// program answers with: shortest round-trip numbers with integral floats
// written without ".0", exponent form only below 1e-6 or from 1e21 on,
// optional HTML escaping, U+2028/U+2029 escaped, invalid UTF-8 as U+FFFD.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace hx::json {

using Value = nlohmann::ordered_json;

struct WriteOptions {
  int indent = 0;          // 0: compact; n: nested by n blanks, lines joined by "\n"
  bool escapeHTML = true;  // <, > and & as \u003c, \u003e, \u0026
};

std::string Write(const Value& v, const WriteOptions& o = {});
// The same, but false (and *out untouched) when the value holds a number that
// is not finite, which JSON cannot carry; Write puts null there instead.
[[nodiscard]] bool TryWrite(const Value& v, std::string* out, const WriteOptions& o = {});
// The same bytes handed to the sink in pieces as they are made, for documents
// too large to hold twice; false, with nothing handed on, where TryWrite fails.
using Sink = std::function<void(std::string_view)>;
[[nodiscard]] bool TryWriteTo(const Value& v, const Sink& sink, const WriteOptions& o = {});

// One text as Write writes it (quotes, escapes, invalid UTF-8 as U+FFFD),
// appended to out: for large documents of a fixed shape written by hand
// without building a Value first.
void AppendString(std::string& out, std::string_view s, bool escapeHTML = true);

// The same object with its keys in ascending byte order (one level; nested
// objects keep theirs). Use for objects assembled as key/value sets.
Value SortedKeys(Value obj);
// An object built from the pairs, keys sorted: the form of every handler reply.
Value Map(std::initializer_list<std::pair<const std::string, Value>> pairs);

// Parses the first JSON value of the text; anything after it is ignored.
// Returns nullopt (with *err set when given) on a syntax error or an empty text.
[[nodiscard]] std::optional<Value> ParseFirst(std::string_view text, std::string* err = nullptr);
// Parses a whole document; trailing non-blank text is an error.
[[nodiscard]] std::optional<Value> Parse(std::string_view text, std::string* err = nullptr);

// Member lookup as Go's decoder does it: every key that equals the name
// ignoring ASCII letter case maps to the field, and the last such member in the
// text counts (a parsed key given twice keeps its last value). nullptr when
// absent or when obj is not an object.
const Value* Member(const Value& obj, std::string_view name);

// Typed reads for request records. Each returns false on a value of the wrong
// kind (or a fraction, an exponent form or an out-of-range number for an
// integer) and when obj is neither an object nor null; an absent member or
// null leaves `out` untouched and returns true.
[[nodiscard]] bool Get(const Value& obj, std::string_view name, std::string& out);
[[nodiscard]] bool Get(const Value& obj, std::string_view name, bool& out);
[[nodiscard]] bool Get(const Value& obj, std::string_view name, int64_t& out);
[[nodiscard]] bool Get(const Value& obj, std::string_view name, int& out);
[[nodiscard]] bool Get(const Value& obj, std::string_view name, double& out);
[[nodiscard]] bool Get(const Value& obj, std::string_view name, std::optional<std::string>& out);
[[nodiscard]] bool Get(const Value& obj, std::string_view name, std::optional<bool>& out);
[[nodiscard]] bool Get(const Value& obj, std::string_view name, std::optional<int64_t>& out);
[[nodiscard]] bool Get(const Value& obj, std::string_view name, std::optional<double>& out);
// A list of texts: an array replaces `out` (an element that is not a text is
// a failure); null or absence leaves it untouched.
[[nodiscard]] bool Get(const Value& obj, std::string_view name, std::vector<std::string>& out);

}  // namespace hx::json
