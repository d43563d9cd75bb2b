// The command line of `sorvane-zip create`, parsed: the archive, the paths, where the password
// comes from, the encryption, the method and preset, the thread count, whether hidden files go in and whether
// an existing archive may be replaced.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "components/SvPack.h"

enum class TPasswordSource { None, Environment, StandardInput };

struct TCreateOptions {
  std::string Archive;             // host path
  std::vector<std::string> Paths;  // host paths, in the order given
  TPasswordSource PasswordFrom = TPasswordSource::None;
  std::string PasswordVariable;  // with TPasswordSource::Environment
  bool NoPassword = false;
  TSvZipSupportedMethod Method = smBestMethod;
  TSvZipDeflationOption Level = doNormal;
  TSvZipEncryption Encryption = zeTraditional;  // --encryption zipcrypto|aes256
  bool Overwrite = false;
  bool IncludeHidden = false;  // hidden files go in too (system files stay out)
  uint32_t Threads = 0;  // 0: one per processor the process may use
};

// Parses the arguments after "create". On a usage error returns nothing and sets `error`.
// Options may stand anywhere; "--" ends them; "--opt=value" and "--opt value" both work.
std::optional<TCreateOptions> ParseCreateOptions(const std::vector<std::string>& args,
                                                 std::string& error);
