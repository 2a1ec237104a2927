#pragma once
// Whether the program may watch input events and post keys. X11 asks no such
// permission, so the answer is always yes; the fake can say no.

namespace ZuvirPlatform {

class Accessibility {
 public:
  virtual ~Accessibility() = default;
  virtual bool isTrusted() const = 0;
};

class SystemAccessibility final : public Accessibility {
 public:
  bool isTrusted() const override { return true; }
};

class FakeAccessibility final : public Accessibility {
 public:
  bool trusted = true;
  bool isTrusted() const override { return trusted; }
};

}  // namespace ZuvirPlatform
