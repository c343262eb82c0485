#pragma once
// What a test that draws must leave behind once its engine is gone: no batch group, batch,
// mesh or material registration or batch buffer, no GPU object, and no GL error since the
// check was made.
namespace testsupport {

class GpuLeakCheck {
 public:
  GpuLeakCheck();
  // Call after the engine is destroyed; reports every kind left as a test failure.
  void expectNothingLeft() const;

 private:
  long errorsBefore_;
};

}  // namespace testsupport
