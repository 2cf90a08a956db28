#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "Items.h"
#include "data/ClientDataSet.h"
#include "data/Errors.h"
#include "data/Packet.h"

using namespace data;
using nlohmann::json;

namespace {

// One field of each type the tests use, with a row of ordinary values, a row of nulls and a row of
// extremes. The leaf replacement tests rely on it containing no empty list or object and having
// three rows.
const char* const kEveryType = R"({
  "fields": [{"name":"TEXTO","type":"string","size":10},
             {"name":"FIXO","type":"fixedstring","size":1},
             {"name":"VALOR","type":"float"},
             {"name":"QTDE","type":"integer"},
             {"name":"ATIVO","type":"boolean"},
             {"name":"DATA","type":"datetime"}],
  "rows": [["Ação","C",12.5,-3,true,"2026-12-18T09:30:00.250"],
           [null,null,null,null,null,null],
           ["","U",0.1,9007199254740993,false,"0001-01-01T00:00:00"]]})";

// The message of the EDatabaseError that f throws, or "" when it does not throw.
template <class F>
std::string ErrorOf(F&& f) {
    // Only EDatabaseError is turned into text; any other exception escapes and fails the test, so
    // a JSON library error cannot pass for a proper refusal.
    try {
        f();
    } catch (const EDatabaseError& e) {
        return e.what();
    }
    return {};
}

}  // namespace

TEST(Codec, PacketRoundTripsThroughARecordSet) {
    TClientDataSet ds;
    const json in = json::parse(kEveryType);
    ds.SetData(in);
    // Compares complete packets, so field order, sizes and nulls have to survive along with the
    // values.
    EXPECT_EQ(ds.Data(), in);
    EXPECT_EQ(ds.FieldByName("TEXTO").AsString(), "Ação");
    EXPECT_EQ(ds.FieldByName("FIXO").DataType(), ftFixedChar);
    EXPECT_EQ(ds.FieldByName("DATA").AsDateTime(), DateTime::FromParts(2026, 12, 18, 9, 30, 0, 250));
    ds.Last();
    // This is 2^53 + 1; passing through a double would round it to 9007199254740992.
    EXPECT_EQ(ds.FieldByName("QTDE").AsInteger(), 9007199254740993);  // beyond a double's precision
    // The same round trip through the codec alone, which tells a codec fault from one in the
    // record set.
    EXPECT_EQ(EncodePacket(DecodePacket(in)), in);
}

// Every number a database column can hold arrives as the server wrote it:
// subnormals, the largest double, -0, many digits; a change set built from
// the loaded row carries them back unchanged.
TEST(Codec, FloatsTheServerCanHoldLoadAsTheyWere) {
    const std::string text = R"({"fields": [{"name": "QTDE", "type": "float"}],
        "rows": [[5e-324], [4.9406564584124654e-324], [1e-310], [2.2250738585072014e-308],
                 [1.7976931348623157e308], [-0.0], [999999999.999999], [0.30000000000000004]]})";
    // The first two entries are equal because 5e-324 and 4.9406564584124654e-324 both read as the
    // smallest subnormal double.
    const double expected[] = {5e-324,
                               5e-324,
                               1e-310,
                               2.2250738585072014e-308,
                               1.7976931348623157e308,
                               -0.0,
                               999999999.999999,
                               0.30000000000000004};
    TClientDataSet ds;
    ds.SetData(json::parse(text));
    // An ASSERT, because the loop uses the row number as an index into the eight expected values.
    ASSERT_EQ(ds.RecordCount(), 8);
    int row = 0;
    for (ds.First(); !ds.Eof(); ds.Next(), ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(ds.FieldByName("QTDE").AsFloat(), expected[row]);
        EXPECT_FALSE(ds.FieldByName("QTDE").AsString().empty());
    }
    ds.First();
    ds.Delete();
    // The deleted first row travels as old values, which shows that the smallest number also
    // survives encoding into a change set.
    EXPECT_EQ(ds.Delta()["changes"][0]["old"][0].get<double>(), 5e-324);
}

// Each case damages one thing in a copy of a good packet, so the message can be tied to that
// fault. Positions in messages count from 1: fields[1] is "campo 2" and rows[2] is "linha 3".
TEST(Codec, MalformedPacketsLoadNothing) {
    const json good = test::ThreeItems();
    struct Case {
        const char* name;
        // A function and not a ready packet, so that each packet is built only when its case runs.
        std::function<json()> make;
        const char* message;  // part of the message
    } cases[] = {
        {"not an object", [] { return json::array(); }, "não é um objeto"},
        {"no fields",
         [&] {
             json p = good;
             p.erase("fields");
             return p;
         },
         "\"fields\""},
        {"no rows",
         [&] {
             json p = good;
             p.erase("rows");
             return p;
         },
         "\"rows\""},
        {"fields not a list",
         [&] {
             json p = good;
             p["fields"] = 1;
             return p;
         },
         "\"fields\""},
        {"rows not a list",
         [&] {
             json p = good;
             p["rows"] = json::object();
             return p;
         },
         "\"rows\""},
        {"field without name",
         [&] {
             json p = good;
             p["fields"][1].erase("name");
             return p;
         },
         "campo 2"},
        {"unknown type",
         [&] {
             json p = good;
             p["fields"][2]["type"] = "money";
             return p;
         },
         "\"money\""},
        {"text without size",
         [&] {
             json p = good;
             p["fields"][0].erase("size");
             return p;
         },
         "'CDFILIAL'"},
        {"size zero",
         [&] {
             json p = good;
             p["fields"][0]["size"] = 0;
             return p;
         },
         "'CDFILIAL'"},
        {"field twice",
         [&] {
             json p = good;
             // Differs from CDFILIAL only in case, so field names must be compared without regard
             // to it.
             p["fields"][1]["name"] = "cdfilial";
             return p;
         },
         "repetido"},
        {"row not a list",
         [&] {
             json p = good;
             p["rows"][1] = "x";
             return p;
         },
         "linha 2"},
        {"row too short",
         [&] {
             json p = good;
             // Drops the last of five columns, leaving every remaining value valid; only the row's
             // length is wrong.
             p["rows"][2].erase(4);
             return p;
         },
         "linha 3"},
        {"row too long",
         [&] {
             json p = good;
             p["rows"][0].push_back(1);
             return p;
         },
         "linha 1"},
        {"text for a number",
         [&] {
             json p = good;
             // Text is not converted to a number, not even when it looks like one with a decimal
             // comma.
             p["rows"][1][2] = "5,5";
             return p;
         },
         "linha 2, campo 'QTENTRMERC'"},
        {"number for a text",
         [&] {
             json p = good;
             p["rows"][0][3] = 10;
             return p;
         },
         "'CDMARCA'"},
        {"text too long",
         [&] {
             json p = good;
             // Six characters, where the field holds five.
             p["rows"][0][3] = "123456";
             return p;
         },
         "'CDMARCA'"},
        {"bad date",
         [&] {
             json p = good;
             // The form is right but February has no 30th, so the calendar is checked as well as
             // the pattern.
             p["rows"][1][4] = "2026-02-30T00:00:00";
             return p;
         },
         "'DTLANCMOVI'"},
        {"date as a number",
         [&] {
             json p = good;
             p["rows"][1][4] = 46000;
             return p;
         },
         "'DTLANCMOVI'"},
        {"not a finite number",
         [&] {
             json p = good;
             // JSON text cannot express NaN, but a tree built in memory can hold it, so the tree
             // decoder has to check for it.
             p["rows"][1][2] = std::nan("");
             return p;
         },
         "QTENTRMERC"},
        {"bad UTF-8",
         [&] {
             json p = good;
             // The byte C3 opens a two-byte character, and "(" cannot be its second byte.
             p["rows"][1][0] = std::string("\xc3(");
             return p;
         },
         "UTF-8"},
    };
    for (const Case& c : cases) {
        TClientDataSet ds;
        // Starts from one distinctive row with an unposted edit, so a load that replaced, cleared
        // or closed anything before failing would show up below.
        ds.SetData(test::ItemPacket({{"9999", "0001", 1.0, "X", nullptr}}));
        ds.Edit();
        ds.FieldByName("CDMARCA").SetAsString("Y");
        const std::string message = ErrorOf([&] { ds.SetData(c.make()); });
        // If nothing is thrown, the message is empty and this search fails, so a wrongly accepted
        // packet is caught here.
        EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix.
        EXPECT_EQ(message.rfind("Pacote de dados inválido", 0), 0u) << c.name << ": " << message;
        // Nothing changed: the same row, still in edit.
        EXPECT_EQ(ds.State(), dsEdit) << c.name;
        EXPECT_EQ(ds.RecordCount(), 1) << c.name;
        EXPECT_EQ(ds.FieldByName("CDFILIAL").AsString(), "9999") << c.name;
        EXPECT_EQ(ds.FieldByName("CDMARCA").AsString(), "Y") << c.name;
    }
}

TEST(Codec, IntegerFieldsTakeOnlyIntegers) {
    const json p = json::parse(R"({"fields":[{"name":"N","type":"integer"}],"rows":[[1]]})");
    // Even 2.0 is refused, since the JSON type counts and not just the value. 18446744073709551615
    // is 2^64 - 1, beyond a signed 64-bit integer.
    for (const json& bad : {json(2.5), json(2.0), json("2"), json(18446744073709551615ull), json(true)}) {
        json q = p;
        q["rows"][0][0] = bad;
        EXPECT_THROW(DecodePacket(q), EDatabaseError) << bad.dump();
    }
}

TEST(Codec, PersistentFieldsMustAllArrive) {
    for (const bool asText : {false, true}) {
        SCOPED_TRACE(asText ? "text" : "tree");
        // From a tree and from the answer's text alike.
        const auto load = [asText](const json& packet) {
            TClientDataSet ds;
            test::DeclareItemFields(ds);
            if (asText) ds.SetDataText(packet.dump());
            else ds.SetData(packet);
            return ds.Data();
        };
        json lacking = test::ThreeItems();
        lacking["fields"].erase(3);
        for (auto& r : lacking["rows"]) r.erase(3);
        EXPECT_EQ(ErrorOf([&] { load(lacking); }), "Os dados recebidos não têm o campo 'CDMARCA'.");

        json wrongType = test::ThreeItems();
        wrongType["fields"][2]["type"] = "datetime";
        for (auto& r : wrongType["rows"]) r[2] = nullptr;
        EXPECT_NE(ErrorOf([&] { load(wrongType); }).find("'QTENTRMERC'"), std::string::npos);

        json wider = test::ThreeItems();  // the packet allows 8 characters, the field 5
        wider["fields"][3]["size"] = 8;
        EXPECT_EQ(load(wider)["rows"], test::ThreeItems()["rows"]);
        wider["rows"][2][3] = "ÇÃÕÉÍ";  // 5 characters in 10 bytes fit
        EXPECT_EQ(load(wider)["rows"][2][3], "ÇÃÕÉÍ");
        wider["rows"][2][3] = "ABCDEFGH";  // every row of a wider packet is checked, not just the first
        wider["rows"][0][3] = "ABCDE";
        EXPECT_EQ(ErrorOf([&] { load(wider); }),
                  "Linha 3: Valor muito longo para o campo 'CDMARCA' (máximo 5 caracteres).");

        json narrower = test::ThreeItems();  // 3 characters in the packet fit 5 unchecked
        narrower["fields"][3]["size"] = 3;
        narrower["rows"][0][3] = "001";
        narrower["rows"][1][3] = "ÇÃÕ";
        EXPECT_EQ(load(narrower)["rows"][1][3], "ÇÃÕ");
        narrower["rows"][1][3] = "ÇÃÕÉ";
        EXPECT_NE(ErrorOf([&] { load(narrower); }).find("texto maior que 3 caracteres"), std::string::npos);

        // Names match without regard to case, order may differ, extra fields are left out,
        // integers fill a float field.
        const json other = json::parse(R"({
          "fields":[{"name":"extra","type":"boolean"},{"name":"dtlancmovi","type":"datetime"},
                    {"name":"cdmarca","type":"string","size":5},{"name":"qtentrmerc","type":"integer"},
                    {"name":"nrseqitentr","type":"string","size":4},{"name":"cdfilial","type":"fixedstring","size":4}],
          "rows":[[true,null,"M",7,"0001","0002"]]})");
        EXPECT_EQ(load(other), test::ItemPacket({{"0002", "0001", 7.0, "M", nullptr}}));
    }
}

TEST(Codec, FieldsComeFromThePacketWhenNoneAreDeclared) {
    TClientDataSet ds;
    ds.SetData(test::ThreeItems());
    // Keeps the address, to show later that a reload reuses the object and does not merely create
    // one with the same name.
    TField* const marca = &ds.FieldByName("CDMARCA");
    marca->SetDisplayLabel("Marca");
    ds.SetData(json::parse(R"({"fields":[{"name":"CDMARCA","type":"string","size":5},
                                          {"name":"NMMARCA","type":"string","size":20}],
                               "rows":[["00001","Boa"]]})"));
    EXPECT_EQ(ds.FieldCount(), 2);
    EXPECT_EQ(&ds.FieldByName("CDMARCA"), marca);  // the same field object survives a reload
    EXPECT_EQ(marca->DisplayLabel(), "Marca");
    // Fields that came from a packet leave again when the next packet lacks them.
    EXPECT_EQ(ds.FindField("QTENTRMERC"), nullptr);
    EXPECT_EQ(ds.FieldByName("NMMARCA").Size(), 20);
}

// A reload keeps the field object of the same name and type, wherever the
// packet puts it; a field whose type changed is a new one.
TEST(Codec, AReloadKeepsTheFieldObjectsOfTheSameNameAndType) {
    const char* const first = R"({"fields":[{"name":"A","type":"string","size":4},{"name":"B","type":"float"},
                                            {"name":"C","type":"integer"}],"rows":[["x",1.5,2]]})";
    struct Case {
        const char* name;
        const char* packet;
        std::vector<const char*> kept;  // fields of the first load still there as the same objects
        std::vector<const char*> fresh;
    } cases[] = {
        {"same layout", first, {"A", "B", "C"}, {}},
        {"same layout, names in another case",
         R"({"fields":[{"name":"a","type":"string","size":8},{"name":"b","type":"float"},
                       {"name":"c","type":"integer"}],"rows":[]})",
         {"A", "B", "C"},
         {}},
        {"reordered",
         R"({"fields":[{"name":"C","type":"integer"},{"name":"A","type":"string","size":4},
                       {"name":"B","type":"float"}],"rows":[[2,"x",1.5]]})",
         {"A", "B", "C"},
         {}},
        {"a type changed at its place",
         R"({"fields":[{"name":"A","type":"string","size":4},{"name":"B","type":"string","size":3},
                       {"name":"C","type":"integer"}],"rows":[]})",
         {"A", "C"},
         {"B"}},
        {"one field fewer, one new",
         R"({"fields":[{"name":"D","type":"float"},{"name":"B","type":"float"}],"rows":[]})",
         {"B"},
         {"D"}},
    };
    for (const Case& c : cases) {
        TClientDataSet ds;
        ds.SetDataText(first);
        std::map<std::string, TField*> before;
        for (TField* f : ds.Fields()) before[f->FieldName()] = f;
        ds.SetDataText(c.packet);
        for (const char* name : c.kept) EXPECT_EQ(&ds.FieldByName(name), before[name]) << c.name << ": " << name;
        for (const char* name : c.fresh) {
            TField* const now = &ds.FieldByName(name);
            EXPECT_TRUE(std::none_of(before.begin(), before.end(), [now](const auto& b) { return b.second == now; }))
                << c.name << ": " << name;
        }
        for (int i = 0; i < ds.FieldCount(); ++i) EXPECT_EQ(ds.Field(i).Index(), i) << c.name;
        EXPECT_EQ(ds.FieldCount(), static_cast<int>(c.kept.size() + c.fresh.size())) << c.name;
    }
}

// A key given twice in a field's description: the last one counts, in both decoders.
TEST(Codec, AFieldKeyGivenTwiceCountsOnceInBothDecoders) {
    for (const char* field : {
             R"({"name":"A","name":"B","type":"string","size":2})",
             R"({"name":"A","name":5,"type":"string","size":2})",
             R"({"name":"A","name":"","type":"string","size":2})",
             R"({"name":"A","type":"float","type":"string","size":2})",
             R"({"name":"A","type":"string","type":7,"size":2})",
             R"({"name":"A","type":"string","type":"","size":2})",
             R"({"name":"A","type":"string","size":2,"size":"2"})",
             R"({"name":"A","type":"string","size":"2","size":3})",
         }) {
        const std::string text = std::string(R"({"fields":[)") + field + R"(],"rows":[["x"]]})";
        const std::string treeError = ErrorOf([&] { DecodePacket(json::parse(text)); });
        EXPECT_EQ(ErrorOf([&] { DecodePacketText(text); }), treeError) << text;
        if (treeError.empty()) {
            EXPECT_EQ(DecodePacketText(text).fields, DecodePacket(json::parse(text)).fields) << text;
        }
    }
}

TEST(Codec, ChangeSetsDecodeOrRefuseWhole) {
    TClientDataSet ds;
    ds.SetData(test::ThreeItems());
    ds.Edit();
    ds.FieldByName("QTENTRMERC").SetAsFloat(4);
    ds.Post();
    ds.Append();
    ds.FieldByName("CDFILIAL").SetAsString("0002");
    ds.Post();
    // Moves to the second loaded row, so modify, insert and delete each concern a different row
    // and nothing folds.
    ds.First();
    ds.Next();
    ds.Delete();
    const json delta = ds.Delta();
    const ChangeSet c = DecodeChangeSet(delta);
    ASSERT_EQ(c.changes.size(), 3u);
    EXPECT_EQ(c.changes[0].op, ChangeOp::Modify);
    EXPECT_EQ(c.changes[0].oldValues[2], Value(2.0));
    EXPECT_EQ(c.changes[0].newValues[2], Value(4.0));
    EXPECT_EQ(c.changes[1].op, ChangeOp::Insert);
    EXPECT_EQ(c.changes[2].op, ChangeOp::Delete);
    EXPECT_EQ(c.changes[2].oldValues[1], Value("0002"));
    // Encoding what was decoded must give the same JSON, ids included.
    EXPECT_EQ(EncodeChangeSet(c), delta);

    // Damages a copy of the good delta and returns the refusal message; the original stays whole
    // for the next check.
    const auto broken = [&](const std::function<void(json&)>& edit) {
        json d = delta;
        edit(d);
        return ErrorOf([&] { DecodeChangeSet(d); });
    };
    EXPECT_NE(broken([](json& d) { d["changes"][0].erase("id"); }).find("alteração 1"), std::string::npos);
    EXPECT_NE(broken([](json& d) { d["changes"][1]["op"] = "upsert"; }).find("\"upsert\""), std::string::npos);
    EXPECT_NE(broken([](json& d) { d["changes"][0].erase("old"); }).find("\"old\""), std::string::npos);
    // The row is one value short; index 2 is named as change 3.
    EXPECT_NE(broken([](json& d) { d["changes"][2]["old"].erase(0); }).find("alteração 3"), std::string::npos);
    EXPECT_NE(broken([](json& d) { d.erase("changes"); }).find("\"changes\""), std::string::npos);
}

// 32 leaves times 12 values make 384 packets. Some replacements are valid, so the test does not
// predict which load succeeds; it demands either a complete load or an unchanged set.
TEST(Codec, AnyLeafReplacedGivesALoadOrAClearErrorNeverAHalfLoadedSet) {
    const json good = json::parse(kEveryType);
    const json odd[] = {nullptr,
                        0,
                        -1,
                        2.5,
                        1e308,
                        "",
                        std::string(300, 'x'),
                        "2026-12-18T09:30:00",
                        true,
                        json::array(),
                        json::object(),
                        18446744073709551615ull};
    // Every leaf of the packet, by JSON pointer.
    std::vector<json::json_pointer> leaves;
    // flatten maps the JSON pointer of each leaf to its value, so every name, type, size and cell
    // gets its turn.
    const json flat = good.flatten();
    for (auto it = flat.begin(); it != flat.end(); ++it) leaves.emplace_back(it.key());
    for (const auto& where : leaves) {
        for (const json& value : odd) {
            json p = good;
            p[where] = value;
            TClientDataSet ds;
            // Loaded first so that a refused packet has something to damage, and the comparison
            // below can detect it.
            ds.SetData(test::ThreeItems());
            try {
                ds.SetData(p);
            } catch (const EDatabaseError&) {
                EXPECT_EQ(ds.Data(), test::ThreeItems()) << where.to_string() << " = " << value.dump();
                continue;
            }
            // Loaded: the set holds the packet exactly as it reads back.
            EXPECT_EQ(ds.RecordCount(), 3) << where.to_string() << " = " << value.dump();
            // Whatever was accepted must be valid when encoded again, so no odd value can enter
            // the set and fail only later.
            EXPECT_EQ(DecodePacket(ds.Data()).rows.size(), 3u);
        }
    }
}

// The packet's text read without a tree: what the tree decoder reads, with the
// same message for what it refuses, and text that is not one JSON value refused.
TEST(Codec, TheTextDecoderReadsWhatTheTreeDecoderReads) {
    const json good = json::parse(kEveryType);
    std::vector<json> packets = {good, test::ThreeItems()};
    const json odd[] = {nullptr,
                        0,
                        -1,
                        2.5,
                        1e308,
                        "",
                        std::string(300, 'x'),
                        "2026-12-18T09:30:00",
                        true,
                        json::array(),
                        json::object(),
                        18446744073709551615ull};
    const json flat = good.flatten();
    for (auto it = flat.begin(); it != flat.end(); ++it)
        for (const json& value : odd) {
            json p = good;
            p[json::json_pointer(it.key())] = value;
            packets.push_back(p);
        }
    for (const json& p : packets) {
        const std::string text = p.dump();
        // The tree decoder's message is the reference; an empty one means that the packet was
        // accepted.
        const std::string treeError = ErrorOf([&] { DecodePacket(p); });
        const std::string textError = ErrorOf([&] { DecodePacketText(text); });
        EXPECT_EQ(textError, treeError) << text;
        // Both refused with the same message, so there are no packets to compare.
        if (!treeError.empty()) continue;
        const Packet a = DecodePacket(p);
        const Packet b = DecodePacketText(text);
        EXPECT_EQ(a.fields, b.fields) << text;
        EXPECT_EQ(a.rows, b.rows) << text;
    }

    // Keys in any order, unknown keys skipped, the last of a key named twice counts.
    const Packet rowsFirst =
        DecodePacketText(R"({"rows":[["a"]],"x":{"y":[1,{}]},"fields":[{"name":"T","type":"string","size":2}]})");
    ASSERT_EQ(rowsFirst.rows.size(), 1u);
    EXPECT_EQ(rowsFirst.rows[0][0].Str(), "a");
    // The second "rows" replaces the first and is not added to it, so no row remains.
    EXPECT_EQ(DecodePacketText(R"({"fields":[],"rows":[[]],"rows":[]})").rows.size(), 0u);

    // Empty or truncated text, a trailing comma, anything after the closing brace and broken UTF-8
    // all count as not being JSON. A tree holding bad UTF-8 gets a message about UTF-8 instead.
    for (const char* bad : {"", "{", R"({"fields":[],"rows":[]} x)", R"({"fields":[],"rows":[]}{})",
                            R"({"fields":[],"rows":[)", "\"\xc3(\"", R"({"fields":[],"rows":[],})"}) {
        EXPECT_EQ(ErrorOf([&] { DecodePacketText(bad); }), "Pacote de dados inválido: não é JSON.") << bad;
    }
}

TEST(Codec, ARecordSetLoadsPacketTextAsItLoadsThePacket) {
    TClientDataSet fromTree;
    TClientDataSet fromText;
    fromTree.SetData(json::parse(kEveryType));
    fromText.SetDataText(kEveryType);
    EXPECT_EQ(fromText.Data(), fromTree.Data());
    // A refused text changes nothing, as a refused packet.
    fromText.Edit();
    fromText.FieldByName("TEXTO").SetAsString("novo");
    // The text is valid JSON, but 1.5 does not fit an integer field, so the refusal comes from the
    // packet rules and not from the syntax.
    EXPECT_NE(ErrorOf([&] { fromText.SetDataText(R"({"fields":[{"name":"N","type":"integer"}],"rows":[[1.5]]})"); }),
              "");
    EXPECT_EQ(fromText.State(), dsEdit);
    EXPECT_EQ(fromText.FieldByName("TEXTO").AsString(), "novo");
}
