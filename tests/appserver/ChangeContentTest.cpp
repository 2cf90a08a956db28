// The text an applied change's digest is taken over: digests recorded by
// earlier versions must keep matching the same change sent again, so the
// text is pinned down here character by character.
#include "modules/Packet.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace {

using appserver::Change;
using appserver::changeContent;
using appserver::RowValues;
using nlohmann::json;

// A row of `width` positions, each value set where given.
RowValues rowOf(std::size_t width, std::initializer_list<std::pair<std::size_t, json>> values) {
    RowValues row(width);
    for (const auto& [at, value] : values) row.at(at) = value;
    return row;
}

TEST(ChangeContent, OperationThenEachRowsCarriedValuesByPositionInTextOrder) {
    const struct {
        const char* name;
        Change change;
        const char* text;
    } cases[] = {
        {"insert: keys in text order, a null value carried, an absent one not",
         {Change::Op::Insert,
          {},
          rowOf(14, {{0, "0001"}, {1, "0000000001"}, {2, "0004"}, {10, 2.5}, {11, nullptr}, {7, 2}}),
          std::nullopt},
         R"([0,{},{"0":"0001","1":"0000000001","10":2.5,"11":null,"2":"0004","7":2}])"},
        {"modify: old and new rows, text escaped as JSON, other letters as they are",
         {Change::Op::Modify, rowOf(14, {{0, "0001"}, {13, "A"}}), rowOf(14, {{13, "E"}, {4, "Açúcar \"fino\"\n"}}),
          "c1"},
         "[1,{\"0\":\"0001\",\"13\":\"A\"},{\"13\":\"E\",\"4\":\"Açúcar \\\"fino\\\"\\n\"}]"},
        {"delete: no new values",
         {Change::Op::Delete, rowOf(3, {{0, "x"}, {2, true}}), {}, "c2"},
         R"([2,{"0":"x","2":true},{}])"},
    };
    for (const auto& c : cases) EXPECT_EQ(changeContent(c.change), c.text) << c.name;
}

TEST(ChangeContent, TheSameContentGivesTheSameTextWhateverItsIdAndTextThatIsNotUtf8IsRefused) {
    Change a{Change::Op::Insert, {}, rowOf(3, {{1, "b"}, {0, "a"}}), "first"};
    Change b = a;
    b.id = "second";
    EXPECT_EQ(changeContent(a), changeContent(b));

    const Change bad{Change::Op::Insert, {}, rowOf(1, {{0, std::string("\xff")}}), std::nullopt};
    EXPECT_THROW(changeContent(bad), json::type_error);
}

}  // namespace
