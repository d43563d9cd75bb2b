// What the delivery of every host shares: the two forms of Deliver, and the private names.
#include "platform/Delivery.h"

#include <cstdio>

#include "platform/DeliveryCommon.h"
#include "platform/Random.h"

std::string PrivateNameSuffix() {
  uint64_t r;
  SecureRandomBytes(&r, sizeof r);
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(r));
  return suffix;
}

void TDeliveryFile::Deliver(bool replace) { DeliverAs(replace, nullptr); }

void TDeliveryFile::Deliver(const TNameState& expected) { DeliverAs(expected.Exists, &expected); }
