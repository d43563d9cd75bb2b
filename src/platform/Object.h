// The common root of the engine's objects that raise events: event handlers receive the object
// that raised them as a `TObject*` Sender.
#pragma once

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
};
