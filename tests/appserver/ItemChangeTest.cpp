// Item change sets: applied whole or not at all, every value checked, no
// other clerk's row overwritten. Demo delivery 0000000001 of branch 0001 has
// items 0001 and 0002, and 0003 with status "C".
#include "TestDb.h"

namespace modtest {
namespace {

// Sends item change sets to SetItEntregaMerc and reads the delivery back to see what was stored. A
// change carries the complete old row, the new one, or both, and the old row is what the server
// compares with its own to notice another clerk's work. Tests therefore fetch originals through
// stored() just before using them, or keep an outdated copy on purpose. Refusals are checked by
// their text and by a dump of the database that must stay the same.
class ItemChangeTest : public ModulesTest {
protected:
    // Uses the full item field list, so the rows inside the changes need a value for each item
    // field, in order. Tests that need other fields call changeSet directly.
    json items(const json& changes) { return changeSet(itemFieldList(), changes); }
    json itemsOf(const std::string& branch, const std::string& number) {
        return call("GetItEntregaMerc", {branch, number});
    }
    // The row as the server gives it, to use as a change's original values.
    json stored(const std::string& seq) {
        // The answer is kept in a variable because the loop walks over a part of it. Looping
        // straight over itemsOf(...)["rows"] would, before C++23, read from a temporary already
        // destroyed.
        const json p = itemsOf("0001", "0000000001");
        for (const json& r : p["rows"])
            if (r[2] == seq) return r;
        // Null stands for an item that is not there; tests compare with it after a delete.
        return nullptr;
    }
};
MODULES_TEST_P(ItemChangeTest);

// The id is fixed, so a set with two of these inserts carries "c1" twice.
json insertOf(const json& row) { return {{"id", "c1"}, {"op", "insert"}, {"new", row}}; }
// Both rows are complete. Fields that should stay as they are must be copied from old into row,
// which is why tests start from a copy and then change single indexes.
json modifyOf(const json& old, const json& row) { return {{"op", "modify"}, {"old", old}, {"new", row}}; }
// The whole row as last seen is sent, not just its key, because a delete is also refused when the
// stored row has changed since.
json deleteOf(const json& old) { return {{"op", "delete"}, {"old", old}}; }

TEST_P(ItemChangeTest, InsertedItemsComeBackWithTheirProductAndBrand) {
    json row = itemRow("0001", "0000000001", "0004", "0000000010", 2.5, "00009");
    row[9] = "LOTE-ÇÃO-ÊÊÊÊÊÊÊÊÊÊÊ";  // 20 characters, more bytes
    // The quarter of a second must be in the row read back; cutting the date to whole seconds
    // would fail the comparison below.
    row[15] = "2026-03-02T10:15:00.250";
    call("SetItEntregaMerc", {items(json::array({insertOf(row)}))});
    const json p = itemsOf("0001", "0000000001");
    // Guards the access to index 3, which is undefined for a const array that is too short. The
    // new item sits there because items come in sequence order, 0001 to 0003 and then 0004.
    ASSERT_EQ(p["rows"].size(), 4u);
    const json& r = p["rows"][3];
    // The tree code, product name, unit and brand name are those of product 0000000010 and brand
    // 00009, looked up when the item is read.
    EXPECT_EQ(r, json::parse(R"(["0001","0000000001","0004","04.01.000010","0000000010",
        "LUVA ACRILICA PEQUENO 0010","CX",2.5,"00009","LOTE-ÇÃO-ÊÊÊÊÊÊÊÊÊÊÊ",null,null,null,null,
        "IPÊ","2026-03-02T10:15:00.250",null])"));
}

TEST_P(ItemChangeTest, ModifyAndDeleteApplyWhenTheRowIsAsTheClientSawIt) {
    const json old = stored("0001");
    json row = old;
    row[7] = 31.25;
    row[13] = "E";
    call("SetItEntregaMerc", {items(json::array({modifyOf(old, row)}))});
    // Comparing the complete row also shows that the untouched fields kept their values. 31.25 has
    // an exact binary form, so no tolerance is needed.
    EXPECT_EQ(stored("0001"), row);

    call("SetItEntregaMerc", {items(json::array({deleteOf(stored("0002"))}))});
    EXPECT_EQ(stored("0002"), nullptr);
    EXPECT_EQ(itemsOf("0001", "0000000001")["rows"].size(), 2u);
}

// Plays two clerks who both saw quantity 30.0 on item 0001. The other one saves 12.0 first, so
// whatever is then sent with 30.0 as its original no longer matches the stored row.
TEST_P(ItemChangeTest, ChangesToRowsSomeoneElseChangedAreRefused) {
    const json seen = stored("0001");
    json mine = seen;
    mine[7] = 99.0;
    json theirs = seen;
    theirs[7] = 12.0;
    call("SetItEntregaMerc", {items(json::array({modifyOf(seen, theirs)}))});
    const std::string before = dumpAll();
    const char* changed =
        "O item 0001 da entrega 0000000001 da filial 0001 foi alterado por outro usuário. Verifique a "
        "entrega.";
    EXPECT_EQ(refusal("SetItEntregaMerc", {items(json::array({modifyOf(seen, mine)}))}), changed);
    EXPECT_EQ(refusal("SetItEntregaMerc", {items(json::array({deleteOf(seen)}))}), changed);

    // This delete goes through because its originals hold the current 12.0. Sent once more below,
    // the same originals get the other message: the row is missing now, not different.
    call("SetItEntregaMerc", {items(json::array({deleteOf(theirs)}))});
    const char* gone =
        "O item 0001 da entrega 0000000001 da filial 0001 foi excluído por outro usuário. Verifique a "
        "entrega.";
    EXPECT_EQ(refusal("SetItEntregaMerc", {items(json::array({modifyOf(theirs, mine)}))}), gone);
    EXPECT_EQ(refusal("SetItEntregaMerc", {items(json::array({deleteOf(theirs)}))}), gone);
    EXPECT_NE(dumpAll(), before);  // only the accepted delete changed anything
    EXPECT_EQ(stored("0001"), nullptr);
}

TEST_P(ItemChangeTest, AnItemWithStatusCIsNeitherChangedNorDeleted) {
    const json old = stored("0003");
    // Checks that the demo row really has the status this test depends on before building on it.
    ASSERT_EQ(old[13], "C");
    json row = old;
    row[7] = 1.0;
    // Moving the status to "A" in the same change does not unlock the item: the stored status
    // decides, not the new one.
    row[13] = "A";
    const std::string before = dumpAll();
    EXPECT_EQ(refusal("SetItEntregaMerc", {items(json::array({modifyOf(old, row)}))}),
              "O item 0003 da entrega 0000000001 da filial 0001 está com situação \"C\" e não pode ser alterado.");
    EXPECT_EQ(refusal("SetItEntregaMerc", {items(json::array({deleteOf(old)}))}),
              "O item 0003 da entrega 0000000001 da filial 0001 está com situação \"C\" e não pode ser excluído.");
    // Whatever original values the client claims.
    json claimed = old;
    claimed[13] = "A";
    // These originals also differ from the stored row, which could be reported as another user's
    // change. The status has to be checked first for this message to appear.
    EXPECT_NE(refusal("SetItEntregaMerc", {items(json::array({deleteOf(claimed)}))}).find("situação \"C\""),
              std::string::npos);
    EXPECT_UNCHANGED(before);
}

TEST_P(ItemChangeTest, AnInsertNeverOverwritesAnExistingItem) {
    const std::string before = dumpAll();
    EXPECT_EQ(
        refusal("SetItEntregaMerc",
                {items(json::array({insertOf(itemRow("0001", "0000000001", "0002", "0000000010", 5, "00009"))}))}),
        "O item 0002 da entrega 0000000001 da filial 0001 já foi incluído por outro usuário. Verifique "
        "a entrega.");
    EXPECT_UNCHANGED(before);
}

TEST_P(ItemChangeTest, AChangeSetIsAppliedWholeOrNotAtAll) {
    const json old = stored("0001");
    json row = old;
    row[7] = 77.0;
    // An insert, a modify and a delete that would each be accepted come first, and only the last
    // insert is wrong, with quantity 0. Whatever the earlier three did must be gone after the
    // refusal.
    const json changes = json::array({
        insertOf(itemRow("0001", "0000000001", "0004", "0000000010", 5, "00009")),
        modifyOf(old, row),
        deleteOf(stored("0002")),
        insertOf(itemRow("0001", "0000000001", "0005", "0000000010", 0, "00009")),
    });
    const std::string before = dumpAll();
    EXPECT_NE(refusal("SetItEntregaMerc", {items(changes)}).find("quantidade"), std::string::npos);
    EXPECT_UNCHANGED(before);
}

TEST_P(ItemChangeTest, EveryValueIsCheckedAgainstItsColumn) {
    const auto with = [](std::size_t field, const json& value) {
        json row = itemRow("0001", "0000000001", "0004", "0000000010", 1, "00009");
        row[field] = value;
        return row;
    };
    const std::string row4 = "(item 0004 da entrega 0000000001 da filial 0001); nada foi gravado.";
    const struct {
        const char* what;
        json row;
        std::string message;
    } cases[] = {
        {"quantity zero", with(7, 0),
         "A quantidade do item 0004 da entrega 0000000001 da filial 0001 deve ser maior que zero; nada foi "
         "gravado."},
        {"quantity negative", with(7, -2),
         "A quantidade do item 0004 da entrega 0000000001 da filial 0001 deve ser maior que zero; nada foi "
         "gravado."},
        {"quantity missing", with(7, nullptr),
         "A quantidade do item 0004 da entrega 0000000001 da filial 0001 deve ser maior que zero; nada foi "
         "gravado."},
        {"quantity as text", with(7, "1"), "O campo QTENTRMERC deve ser um número " + row4},
        {"brand over width", with(8, "000091"), "O campo CDMARCA aceita no máximo 5 caracteres " + row4},
        {"product over width", with(4, "00000000101"), "O campo CDPRODUTO aceita no máximo 10 caracteres " + row4},
        {"lot over width", with(9, std::string(21, 'L')), "O campo NRLOTEESTQ aceita no máximo 20 caracteres " + row4},
        {"lot of multi-byte characters over width", with(9, "ÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇ"),
         "O campo NRLOTEESTQ aceita no máximo 20 caracteres " + row4},
        {"no product", with(4, ""),
         "O produto do item 0004 da entrega 0000000001 da filial 0001 deve ser informado; nada foi gravado."},
        {"no brand", with(8, nullptr),
         "A marca do item 0004 da entrega 0000000001 da filial 0001 deve ser informada; nada foi gravado."},
        {"unknown product", with(4, "0000009999"),
         "Produto 0000009999 não cadastrado (item 0004 da entrega 0000000001 da filial 0001); nada foi "
         "gravado."},
        {"unknown brand", with(8, "00777"),
         "Marca 00777 não cadastrada (item 0004 da entrega 0000000001 da filial 0001); nada foi gravado."},
        {"unknown product and brand",
         [&] {
             json row = with(8, "00777");
             row[4] = "0000009999";
             return row;
         }(),
         "Produto 0000009999 não cadastrado (item 0004 da entrega 0000000001 da filial 0001); nada foi "
         "gravado."},
        {"status C from a client", with(13, "C"),
         "A situação \"C\" do item 0004 da entrega 0000000001 da filial 0001 é dada fora do recebimento; "
         "nada foi gravado."},
        {"unknown status", with(13, "X"),
         "Situação \"X\" inválida no item 0004 da entrega 0000000001 da filial 0001; nada foi gravado."},
        {"date that is no date", with(15, "2026-02-30T00:00:00"),
         "O campo DTLANCMOVI não contém uma data válida " + row4},
        {"date as a number", with(15, 46000), "O campo DTLANCMOVI deve ser uma data " + row4},
        {"branch as a number", with(0, 1),
         "O campo CDFILIAL deve ser um texto (item 0004 da entrega 0000000001 da filial ?); nada foi "
         "gravado."},
        {"no sequence", with(2, ""), "Filial, entrega e sequência do item devem ser informadas; nada foi gravado."},
        {"delivery without header", with(1, "0000000077"),
         "A entrega 0000000077 da filial 0001 não está cadastrada. Verifique a entrega."},
    };
    const std::string before = dumpAll();
    for (const auto& c : cases) {
        EXPECT_EQ(refusal("SetItEntregaMerc", {items(json::array({insertOf(c.row)}))}), c.message) << c.what;
        EXPECT_UNCHANGED(before);
    }
}

TEST_P(ItemChangeTest, ChangeSetsOfUnknownShapeAreRefused) {
    const json row = itemRow("0001", "0000000001", "0004", "0000000010", 1, "00009");
    json unknownField = itemFieldList();
    // The name contains SQL after a semicolon. It must be handled as a name that is not known and
    // quoted in the message, not end up in a statement.
    unknownField[3]["name"] = "CDARVPROD; DELETE FROM ITEMENTREGA";
    json twice = itemFieldList();
    // Index 4 is CDPRODUTO already, so the list now names it twice.
    twice[3]["name"] = "CDPRODUTO";
    json wrongType = itemFieldList();
    // The row itself still holds a number; the declared type alone is enough for a refusal.
    wrongType[7]["type"] = "string";
    json shortRow = row;
    // Drops the last value, leaving 16 values for 17 fields.
    shortRow.erase(16);
    const json old = stored("0001");
    json renumbered = old;
    // Index 2 is the sequence, which together with branch and delivery number identifies the item.
    // A modify may not move a row to another key, even a free one.
    renumbered[2] = "0009";
    const struct {
        const char* what;
        json delta;
        const char* message;
    } cases[] = {
        {"unknown field", changeSet(unknownField, json::array({insertOf(row)})),
         "O campo \"CDARVPROD; DELETE FROM ITEMENTREGA\" não pertence a este conjunto de dados; nada foi "
         "gravado."},
        {"field twice", changeSet(twice, json::array({insertOf(row)})),
         "O campo CDPRODUTO aparece duas vezes; nada foi gravado."},
        {"quantity declared as text", changeSet(wrongType, json::array({insertOf(row)})),
         "O campo QTENTRMERC veio com o tipo \"string\", que não lhe serve; nada foi gravado."},
        {"unknown operation", items(json::array({{{"op", "upsert"}, {"new", row}}})),
         "Operação desconhecida no conjunto de alterações: \"upsert\"; nada foi gravado."},
        {"no operation", items(json::array({{{"new", row}}})),
         "Uma alteração recebida não informa a operação; nada foi gravado."},
        {"modify without originals", items(json::array({{{"op", "modify"}, {"new", row}}})),
         "Uma alteração \"modify\" veio sem os valores originais; nada foi gravado."},
        {"row of the wrong length", items(json::array({insertOf(shortRow)})),
         "Uma linha do conjunto de alterações recebido não tem um valor por campo; nada foi gravado."},
        {"not a change set", json::array({row}), "O conjunto de alterações recebido não é válido; nada foi gravado."},
        {"changes not a list", items("insert"), "O conjunto de alterações recebido não é válido; nada foi gravado."},
        {"renumbering an item", items(json::array({modifyOf(old, renumbered)})),
         "A filial, a entrega e a sequência do item 0001 da entrega 0000000001 da filial 0001 não podem ser "
         "alteradas; nada foi gravado."},
    };
    const std::string before = dumpAll();
    for (const auto& c : cases) {
        // The delta goes in without items(), because some cases are not change sets at all, such
        // as a bare array of rows.
        EXPECT_EQ(refusal("SetItEntregaMerc", {c.delta}), c.message) << c.what;
        EXPECT_UNCHANGED(before);
    }
}

TEST_P(ItemChangeTest, ShownOnlyFieldsAreIgnoredAndChangeIdsToo) {
    json row = itemRow("0001", "0000000001", "0004", "0000000010", 3, "00009");
    // Indexes 3, 5 and 14 are the tree code, product name and brand name. They are looked up when
    // the item is read, so what a client sends for them is dropped; the last one even has the
    // wrong type.
    row[3] = "WHATEVER";
    row[5] = std::string(80, 'N');  // over NMPRODUTO's width: not stored, so not checked
    row[14] = 12;
    // The quote and comment marks in the id must have no effect on the insert.
    call("SetItEntregaMerc", {items(json::array({{{"id", "x'; --"}, {"op", "insert"}, {"new", row}}}))});
    const json p = itemsOf("0001", "0000000001");
    EXPECT_EQ(cell(p, 3, "CDARVPROD"), "04.01.000010");
    EXPECT_EQ(cell(p, 3, "NMPRODUTO"), "LUVA ACRILICA PEQUENO 0010");
    EXPECT_EQ(cell(p, 3, "NMMARCA"), "IPÊ");
}

TEST_P(ItemChangeTest, ChangeSetsWithSomeFieldsOnlyTouchThoseFields) {
    // Only the item's key and the quantity. Rows follow this list, so the quantity is at index 3
    // in the change but at index 7 in the stored row.
    const json fields = json::parse(R"([{"name":"CDFILIAL","type":"string","size":4},
        {"name":"NRENTREGA","type":"string","size":10},{"name":"NRSEQITENTR","type":"string","size":4},
        {"name":"QTENTRMERC","type":"float"}])");
    const json before = stored("0002");
    // The originals hold just these four values, so only they can be compared with the stored row.
    // The new 41 is a JSON integer, which a float field accepts.
    call("SetItEntregaMerc", {changeSet(fields, json::array({modifyOf({"0001", "0000000001", "0002", 40.5},
                                                                      {"0001", "0000000001", "0002", 41})}))});
    // Apart from the quantity the row must equal the one read before: fields left out of the list
    // are kept, not set to null.
    json expected = before;
    expected[7] = 41.0;
    EXPECT_EQ(stored("0002"), expected);
}

TEST_P(ItemChangeTest, AnEmptyAndAMissingTextCountAsTheSameOriginal) {
    json old = stored("0001");
    ASSERT_EQ(old[12], nullptr);
    // NRSUBLOTE is stored as null. A client that sends it back as an empty text must not be told
    // that another user changed the item.
    old[12] = "";
    // Copied after the edit above, so the new row carries the empty text as well and the quantity
    // is the only difference between the two.
    json row = old;
    row[7] = 2.0;
    call("SetItEntregaMerc", {items(json::array({modifyOf(old, row)}))});
    EXPECT_EQ(stored("0001")[7], 2.0);
}

}  // namespace
}  // namespace modtest
