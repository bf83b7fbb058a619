#pragma once
// The programs' command-line flags, read the way Go's flag package reads them:
// one or two dashes; "-name=value" or "-name value" for flags that take a
// value; a bool flag as "-name" or "-name=false"; parsing stops at the first
// word that is not a flag and after "--". The outcome is returned so that
// main decides the exit: 2 after a malformed or unknown flag, 0 after -h or
// -help, with the text Go would print on standard error.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frame/duration.h"

namespace hx {

class FlagSet {
 public:
  struct Result {
    enum Kind { Ok, Help, Error } kind = Ok;
    std::string output;  // what goes to standard error: the error line and/or the usage text
    bool ok() const { return kind == Ok; }
    int ExitCode() const { return kind == Error ? 2 : 0; }
  };

  // name: the program name shown in "Usage of <name>:".
  explicit FlagSet(std::string name);
  FlagSet(const FlagSet&) = delete;
  FlagSet& operator=(const FlagSet&) = delete;
  ~FlagSet();

  // Each returns the address of the flag's value, valid as long as the set.
  // A word in `backquotes` inside the usage text names the value in the usage
  // listing, as in Go.
  std::string* String(const std::string& name, std::string def, std::string usage);
  int64_t* Int(const std::string& name, int64_t def, std::string usage);
  bool* Bool(const std::string& name, bool def, std::string usage);
  double* Float(const std::string& name, double def, std::string usage);
  Duration* Dur(const std::string& name, Duration def, std::string usage);

  // args: the words after the program name.
  [[nodiscard]] Result Parse(const std::vector<std::string>& args);
  // The words left after the flags.
  const std::vector<std::string>& Args() const { return rest_; }
  // Whether the flag was set on the command line.
  bool Visited(std::string_view name) const;
  // "Usage of <name>:" and one entry per flag in name order.
  std::string Usage() const;

 private:
  struct Flag;
  Flag& Add(const std::string& name, std::string usage);

  std::string name_;
  std::map<std::string, std::unique_ptr<Flag>, std::less<>> flags_;
  std::vector<std::string> rest_;
};

// Go's time.ParseDuration ("1h30m", "1.5s", "-2m", "300ms", "0"). Returns
// success or the error text.
Error ParseGoDuration(std::string_view s, Duration* out);
// Go's Duration.String ("1h30m0s", "1.5s", "100ms", "0s").
std::string FormatGoDuration(Duration d);

}  // namespace hx
