// Parsing the command line of `sorvane-zip create`.
#include "cli/CreateOptions.h"

#include <string>
#include <utility>

namespace {

// Turns the arguments after the command name into a TCreateOptions in one pass, then makes the
// checks that need the whole line. Positional arguments collect in order: the first becomes the
// archive, the rest the paths. Method and level names go through the tables below, thread counts
// through ThreadCount. The lambdas in the loop fetch or refuse a value and set the error text, so
// a branch that gets nothing from them just returns.
struct TNamed {
  const char* name;
  int value;
};

constexpr TNamed kMethods[] = {
    {"best", smBestMethod}, {"deflated", smDeflated}, {"stored", smStored}};
constexpr TNamed kEncryptions[] = {{"zipcrypto", zeTraditional}, {"aes256", zeAes256}};
constexpr TNamed kLevels[] = {
    {"normal", doNormal}, {"maximum", doMaximum}, {"fast", doFast}, {"superfast", doSuperFast}};
constexpr uint32_t kMaxThreads = 1024;

// Compares exactly, case included, so "Best" finds nothing. N is deduced from the array, which
// lets tables of different lengths share this code.
template <size_t N>
std::optional<int> Lookup(const TNamed (&table)[N], const std::string& name) {
  for (const TNamed& entry : table)
    if (name == entry.name) return entry.value;
  return std::nullopt;
}

// A thread count in decimal digits, at most kMaxThreads.
std::optional<uint32_t> ThreadCount(const std::string& text) {
  // Four digits keep n at 9999 or less, so the sum below cannot overflow. The length counts
  // leading zeros too: "0008" gives 8, "00008" is refused.
  if (text.empty() || text.size() > 4) return std::nullopt;
  uint32_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint32_t>(c - '0');
  }
  if (n > kMaxThreads) return std::nullopt;
  return n;
}

}  // namespace

std::optional<TCreateOptions> ParseCreateOptions(const std::vector<std::string>& args,
                                                 std::string& error) {
  TCreateOptions options;
  std::vector<std::string> positional;
  int passwordSources = 0;
  bool optionsEnded = false;
  bool encryptionGiven = false;

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = arg;
    std::optional<std::string> inlineValue;
    if (const size_t eq = arg.find('='); eq != std::string::npos) {
      name = arg.substr(0, eq);
      inlineValue = arg.substr(eq + 1);
    }
    // The value of an option that takes one: after "=" or the next argument.
    auto value = [&]() -> std::optional<std::string> {
      if (inlineValue) return inlineValue;
      if (i + 1 < args.size()) return args[++i];
      error = name + " needs a value";
      return std::nullopt;
    };
    auto noValue = [&]() {
      if (inlineValue) error = name + " takes no value";
      return !inlineValue;
    };
    // The value of --method or --level: one of the names in `table`, else the error lists them.
    auto namedValue = [&](const auto& table, const std::string& what,
                          const std::string& choices) -> std::optional<int> {
      const auto v = value();
      if (!v) return std::nullopt;
      const std::optional<int> found = Lookup(table, *v);
      if (!found) error = "unknown " + what + " '" + *v + "' (" + choices + ")";
      return found;
    };

    if (name == "--password-env") {
      const auto v = value();
      if (!v) return std::nullopt;
      if (v->empty()) {
        error = "--password-env needs the name of an environment variable";
        return std::nullopt;
      }
      options.PasswordFrom = TPasswordSource::Environment;
      options.PasswordVariable = *v;
      ++passwordSources;
    } else if (name == "--password-stdin") {
      if (!noValue()) return std::nullopt;
      options.PasswordFrom = TPasswordSource::StandardInput;
      ++passwordSources;
    } else if (name == "--no-password") {
      if (!noValue()) return std::nullopt;
      options.NoPassword = true;
      ++passwordSources;
    } else if (name == "--method") {
      const auto method = namedValue(kMethods, "method", "best, deflated or stored");
      if (!method) return std::nullopt;
      options.Method = static_cast<TSvZipSupportedMethod>(*method);
    } else if (name == "--encryption") {
      const auto encryption = namedValue(kEncryptions, "encryption", "zipcrypto or aes256");
      if (!encryption) return std::nullopt;
      options.Encryption = static_cast<TSvZipEncryption>(*encryption);
      encryptionGiven = true;
    } else if (name == "--level") {
      const auto level = namedValue(kLevels, "level", "normal, maximum, fast or superfast");
      if (!level) return std::nullopt;
      options.Level = static_cast<TSvZipDeflationOption>(*level);
    } else if (name == "--threads") {
      const auto v = value();
      if (!v) return std::nullopt;
      const std::optional<uint32_t> threads = ThreadCount(*v);
      if (!threads) {
        error = "--threads needs a number from 0 (one per processor) to " +
                std::to_string(kMaxThreads) + ", not '" + *v + "'";
        return std::nullopt;
      }
      options.Threads = *threads;
    } else if (name == "--overwrite") {
      if (!noValue()) return std::nullopt;
      options.Overwrite = true;
    } else if (name == "--include-hidden") {
      if (!noValue()) return std::nullopt;
      options.IncludeHidden = true;
    } else {
      error = "unknown option '" + name + "'";
      return std::nullopt;
    }
  }

  if (passwordSources > 1) {
    error = "give only one of --password-env, --password-stdin and --no-password";
    return std::nullopt;
  }
  if (encryptionGiven && options.Encryption == zeAes256 && options.NoPassword) {
    error = "--encryption aes256 needs a password (--password-env or --password-stdin)";
    return std::nullopt;
  }
  if (positional.size() < 2) {
    error = positional.empty() ? "missing ARCHIVE and PATH" : "missing PATH";
    return std::nullopt;
  }
  options.Archive = positional.front();
  options.Paths.assign(positional.begin() + 1, positional.end());
  return options;
}
