#include "platform/wire_encoding.h"

#include <gtest/gtest.h>

#include "platform/dictionary.h"
#include "platform/error.h"
#include "platform/recordset.h"
#include "platform/vector.h"

namespace tallo {
namespace {

using json = nlohmann::ordered_json;

TEST(WireEncodingTest, ScalarsRoundTripThroughTheirWireForm) {
  struct Case {
    Variant value;
    const char* wire;
  };
  const Case cases[] = {
      {Variant::Null(), "null"},
      {Variant(), R"({"$empty":true})"},
      {Variant::Nothing(), R"({"$nothing":true})"},
      {Variant(true), "true"},
      {Variant(int32_t{-7}), "-7"},
      {Variant(3.25), "3.25"},
      {Variant(Currency::FromScaled(-123400)), R"({"$currency":"-12.3400"})"},
      {Variant(*Decimal::Parse("12.5")), R"({"$decimal":"12.5"})"},
      {Variant(Date::FromParts({2024, 3, 10, 15, 0, 0, 7})), R"({"$date":"2024-03-10T15:00:00.007"})"},
      {Variant("银行 'x'"), R"("银行 'x'")"},
      {Variant(Bytes{0, 1, 2, 250}), R"({"$bytes":"AAEC+g=="})"},
      {Variant(Bytes{}), R"({"$bytes":""})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToWire(c.value).dump(), c.wire);
    EXPECT_EQ(FromWire(json::parse(c.wire)), c.value) << c.wire;
  }
  // Integers that do not fit 32 bits stay exact as 64-bit integers.
  EXPECT_EQ(FromWire(json::parse("8589934592")), Variant(int64_t{8589934592}));
}

TEST(WireEncodingTest, CollectionsKeepOrderAndNesting) {
  const char* wire = R"({"Zeta":1,"alpha":[1,"b",{"$currency":"1.0000"}],"Inner":{"k":null}})";
  Variant v = FromWire(json::parse(wire));
  auto dict = v.As<Dictionary>();
  ASSERT_TRUE(dict);
  ASSERT_EQ(dict->Count(), 3);
  EXPECT_EQ(dict->Name(1), "Zeta");
  EXPECT_EQ(dict->Name(2), "alpha");
  EXPECT_EQ(dict->Value("ALPHA").As<Vector>()->Count(), 3);
  EXPECT_EQ(ToWire(v).dump(), wire);
}

TEST(WireEncodingTest, DictionaryWithOneDollarKeyIsEscaped) {
  auto dict = std::make_shared<Dictionary>();
  dict->Value("$date", Variant("not a date"));
  json wire = ToWire(Variant(dict));
  EXPECT_EQ(wire.dump(), R"({"$dictionary":{"$date":"not a date"}})");
  auto back = FromWire(wire).As<Dictionary>();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Value("$date"), Variant("not a date"));
}

TEST(WireEncodingTest, RecordsetRoundTripsWithFieldsAndRows) {
  const char* wire =
      R"({"$recordset":{"fields":[{"name":"FInterID","type":3},{"name":"FAmt","type":6}],)"
      R"("rows":[[1,{"$currency":"100.5000"}],[2,null]]}})";
  Variant v = FromWire(json::parse(wire));
  auto rs = v.As<Recordset>();
  ASSERT_TRUE(rs);
  EXPECT_EQ(rs->RecordCount(), 2);
  EXPECT_EQ(rs->Fields("famt").Value(), Variant(Currency::FromScaled(1005000)));
  rs->MoveNext();  // the encoding writes every row, wherever the record set stands
  EXPECT_EQ(ToWire(v).dump(), wire);

  Variant closed = FromWire(json::parse(R"({"$recordset":{"closed":true}})"));
  EXPECT_EQ(ToWire(closed).dump(), R"({"$recordset":{"closed":true}})");
}

TEST(WireEncodingTest, MalformedValuesAreRefusedWithError5) {
  const char* cases[] = {
      R"({"$currency":"12x"})",
      R"({"$currency":5})",
      R"({"$date":"2023-02-29"})",
      R"({"$bytes":"abc"})",
      R"({"$unknown":1})",
      R"({"$recordset":{"fields":[{"name":"a","type":3}],"rows":[[1,2]]}})",
      R"({"$recordset":{"fields":[{"type":3}]}})",
      R"({"$recordset":[]})",
  };
  for (const char* c : cases) {
    try {
      FromWire(json::parse(c));
      ADD_FAILURE() << "accepted " << c;
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), errors::kInvalidProcedureCall) << c;
    }
  }
}

}  // namespace
}  // namespace tallo
