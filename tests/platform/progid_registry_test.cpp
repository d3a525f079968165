// The ProgID registry: lookups regardless of letter case, replacement and removal, the creation errors
// (429 for an unknown ProgID or a factory without object, 438 for a missing interface), and a fresh
// object per creation.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/error.h"
#include "platform/progid_registry.h"

namespace tallo {
namespace {

class Named : public Object {
 public:
  explicit Named(std::string name) : name(std::move(name)) {}
  std::string name;
};

class Unrelated {
 public:
  virtual ~Unrelated() = default;
};

void ExpectError(int32_t number, const std::string& source, const std::function<void()>& action) {
  try {
    action();
    ADD_FAILURE() << "no error raised";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), number);
    EXPECT_EQ(e.source(), source);
  }
}

TEST(ProgIDRegistryTest, FindsRegisteredProgIDsWhateverTheirCase) {
  ProgIDRegistry registry;
  registry.Register("Vendor.Thing", [] { return std::make_shared<Named>("first"); });
  for (const char* spelling : {"Vendor.Thing", "VENDOR.THING", "vendor.thing", "vEnDoR.tHiNg"}) {
    SCOPED_TRACE(spelling);
    EXPECT_TRUE(registry.Contains(spelling));
    auto object = std::dynamic_pointer_cast<Named>(registry.Create(spelling));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->name, "first");
  }
  EXPECT_FALSE(registry.Contains("Vendor.Thing2"));
}

TEST(ProgIDRegistryTest, EachCreationMakesANewObject) {
  ProgIDRegistry registry;
  registry.Register("Vendor.Thing", [] { return std::make_shared<Named>("x"); });
  EXPECT_NE(registry.Create("Vendor.Thing"), registry.Create("Vendor.Thing"));
}

TEST(ProgIDRegistryTest, RegisteringAgainReplacesAndAnEmptyFactoryRemoves) {
  ProgIDRegistry registry;
  registry.Register("Vendor.Thing", [] { return std::make_shared<Named>("first"); });
  registry.Register("VENDOR.THING", [] { return std::make_shared<Named>("second"); });
  EXPECT_EQ(std::dynamic_pointer_cast<Named>(registry.Create("vendor.thing"))->name, "second");
  registry.Register("Vendor.Thing", nullptr);
  EXPECT_FALSE(registry.Contains("Vendor.Thing"));
  ExpectError(errors::kCannotCreateObject, "Vendor.Thing", [&] { registry.Create("Vendor.Thing"); });
}

TEST(ProgIDRegistryTest, CreationErrors) {
  ProgIDRegistry::Global().Register("RegistryTest.Null", [] { return std::shared_ptr<Object>(); });
  ProgIDRegistry::Global().Register("RegistryTest.Named", [] { return std::make_shared<Named>("n"); });
  ExpectError(errors::kCannotCreateObject, "RegistryTest.Missing", [] { CreateObject("RegistryTest.Missing"); });
  ExpectError(errors::kCannotCreateObject, "RegistryTest.Null", [] { CreateObject("RegistryTest.Null"); });
  ExpectError(errors::kObjectDoesNotSupport, "RegistryTest.Named",
              [] { CreateObjectAs<Unrelated>("RegistryTest.Named"); });
  try {
    CreateObject("RegistryTest.Missing");
  } catch (const Error& e) {
    EXPECT_EQ(e.description(), "ActiveX component can't create object");
  }
  EXPECT_EQ(CreateObjectAs<Named>("RegistryTest.Named")->name, "n");
}

TEST(ProgIDRegistryTest, AFactoryMayCreateOtherObjects) {
  // The factory runs outside the registry's lock; a factory that creates by ProgID must not deadlock.
  ProgIDRegistry::Global().Register("RegistryTest.Inner", [] { return std::make_shared<Named>("inner"); });
  ProgIDRegistry::Global().Register("RegistryTest.Outer", [] {
    auto inner = CreateObjectAs<Named>("RegistryTest.Inner");
    return std::make_shared<Named>("outer of " + inner->name);
  });
  EXPECT_EQ(CreateObjectAs<Named>("RegistryTest.Outer")->name, "outer of inner");
}

}  // namespace
}  // namespace tallo
