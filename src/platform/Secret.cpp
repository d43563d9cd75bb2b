// The shared, wiped buffer of a secret.
#include "platform/Secret.h"

#include "platform/Crypto.h"

struct TSvSecret::TOwner {
  std::string Bytes;
  explicit TOwner(std::string&& bytes) : Bytes(std::move(bytes)) {}
  ~TOwner() { WipeString(Bytes); }
};

TSvSecret::TSvSecret(std::string&& bytes) {
  if (!bytes.empty()) FOwner = std::make_shared<const TOwner>(std::string(bytes));
  WipeString(bytes);
}

TSvSecret TSvSecret::CopyOf(const std::string& bytes) {
  std::string copy(bytes);
  return TSvSecret(std::move(copy));
}

const std::string& TSvSecret::Bytes() const {
  static const std::string kNone;
  return FOwner ? FOwner->Bytes : kNone;
}

void WipeString(std::string& text) noexcept {
  // The whole buffer, also what earlier, longer contents left beyond the size.
  SecureWipe(text.data(), text.capacity());
  text.clear();
}

void WipeString(std::u16string& text) noexcept {
  SecureWipe(text.data(), text.capacity() * sizeof(char16_t));
  text.clear();
}
