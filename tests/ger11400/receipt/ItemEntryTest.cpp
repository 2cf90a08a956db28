// Delivery items: numbering, the product captured and checked, quantity and
// brand rules, the brand search and column, Escape, and every saved item
// sent to the server at once (the header first for a new delivery).
#include "Fixture.h"

#include "host/search/Pesquisa.h"

#include "data/controls/GridInput.h"

namespace receipt_test {
namespace {

using Cli_ger11400::stEntrega;

// Works on the screen's item dataset directly where a test needs a certain row or state, and
// through keys and buttons where the user's path matters.
class ItemEntryTest : public ReceiptTest {
protected:
    data::TClientDataSet& Items() { return S().cdsItEntregaMerc; }
    // Reads the current row, including values typed but not yet saved, so the result depends on
    // where the last step left the cursor.
    std::string Field(const char* name) { return Items()[name].AsString(); }

    // Delivery 3 with a new item 0012 that the server refused: another clerk
    // saved an item under that number meanwhile.
    void RefusedItem() {
        // Ends with one unsent change and two messages seen, the confirmation and the refusal. The
        // log is not read here, so a test can still get the refused call from Calls.
        Existing("3");
        SaveRefusedNewItem();
        ASSERT_EQ(Items().ChangeCount(), 1);
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_NE(messages[1].find("0012"), std::string::npos) << messages[1];
        messages.clear();
    }
    // The sequence number the next insert gives, seen while the bar-code
    // entry is open; the insert is then left without a product.
    std::string NextNumber(const std::function<void()>& insert) {
        std::string number;
        // Capturing locals by reference works because the step runs inside the Act below, while
        // this function is still on the stack.
        platform->Queue([&] {
            number = Field("NRSEQITENTR");
            tk::PressKey(tk::VK_ESCAPE);
        });
        Act(insert);
        return number;
    }
};

TEST_F(ItemEntryTest, ItemsAreNumberedAfterTheHighestNumberWhateverTheCurrentRow) {
    NewDelivery({kAf101});
    // NewDelivery already opened and left one insert; its number was not used up, so the next one
    // is 0001 again.
    EXPECT_EQ(NextNumber([&] { Items().Insert(); }), "0001");

    Existing("3");  // items 0001 to 0011
    // From the first row, counting on from the current item would give 0002; the expected 0012
    // shows that the highest number counts.
    Act([&] { Items().First(); });
    EXPECT_EQ(NextNumber([&] { tk::Click(*S().sbtIncluir); }), "0012");
    EXPECT_EQ(Items().RecordCount(), 11);

    // An insert lands before the current row, here the last one; the next
    // number still follows the highest.
    BarCode(TreeCode("0000000021"));
    // Inserts through the dataset because the button would not put the row before the current one.
    // The quantity is not typed, so the item is saved with the 1 set by the product code.
    Act([&] { Items().Insert(); });
    TypeCell("CDMARCA", "3");
    Save();
    ASSERT_EQ(Items().ChangeCount(), 0);
    EXPECT_EQ(Field("NRSEQITENTR"), "0012");
    // The last row is now 0011, with 0012 above it. One more than the last row would be 0012, a
    // duplicate, so 0013 is expected from both ways of inserting.
    Act([&] { Items().Last(); });
    EXPECT_EQ(Field("NRSEQITENTR"), "0011");
    EXPECT_EQ(NextNumber([&] { Items().Insert(); }), "0013");
    EXPECT_EQ(NextNumber([&] { tk::Click(*S().sbtIncluir); }), "0013");
}

TEST_F(ItemEntryTest, AnInsertWithoutAProductIsUndone) {
    Existing("3");
    // Starts in the middle of the list, so the insert is undone away from both ends.
    Act([&] { Items().SetRecNo(4); });
    NoBarCode();
    tk::Click(*S().sbtIncluir);
    EXPECT_EQ(Items().State(), data::dsBrowse);
    EXPECT_EQ(Items().RecordCount(), 11);
    EXPECT_EQ(Items().ChangeCount(), 0);
    // Opening and undoing the insert stays local: the server sees no call at all.
    EXPECT_EQ(Calls(), std::vector<std::string>{});
}

TEST_F(ItemEntryTest, TheProductCodeFillsNameUnitAndQuantityOrIsRefused) {
    Existing("3");
    InsertItem(TreeCode("0000000021"));
    EXPECT_EQ(Field("CDPRODUTO"), "0000000021");
    EXPECT_NE(Field("NMPRODUTO"), "");
    EXPECT_EQ(Field("SGUNIDADE"), One("SELECT SGUNIDADE FROM PRODUTO WHERE CDPRODUTO = '0000000021'"));
    // The quantity starts at 1 as soon as the product is accepted, before anything is typed.
    EXPECT_EQ(Items()["QTENTRMERC"].AsFloat(), 1.0);
    EXPECT_EQ(Field("NRENTREGA"), "0000000003");
    EXPECT_EQ(Field("CDFILIAL"), "0001");

    // Leaving the product column takes the product's stock place.
    TypeCell("QTENTRMERC", "5");
    EXPECT_EQ(Field("CDALMOXARIFE"), "ALM002");
    EXPECT_EQ(S().dbtCdAlmox->Caption(), "ALM002");
    EXPECT_EQ(Items()["QTENTRMERC"].AsFloat(), 5.0);

    // Any new code sets the quantity back to 1.
    Act([&] { Items()["CDARVPROD"].SetAsString(TreeCode("0000000034")); });
    EXPECT_EQ(Field("CDPRODUTO"), "0000000034");
    EXPECT_EQ(Items()["QTENTRMERC"].AsFloat(), 1.0);
    tk::Click(*S().sbtCancelar);

    // A refused code does not undo the insert as Escape does: the row stays open with its product
    // fields empty and the cursor on the code, ready for another try.
    InsertItem("99.99.999999", 1);
    EXPECT_EQ(messages, std::vector<std::string>{"Produto não cadastrado."});
    EXPECT_EQ(Items().State(), data::dsInsert);
    EXPECT_EQ(Field("CDARVPROD"), "");
    EXPECT_EQ(Field("NMPRODUTO"), "");
    EXPECT_EQ(Field("SGUNIDADE"), "");
    EXPECT_EQ(S().ActiveControl(), S().dbgPadrao);
    EXPECT_EQ(S().dbgPadrao->SelectedField()->FieldName(), "CDARVPROD");
}

TEST_F(ItemEntryTest, AProductNotRegisteredInTheBranchIsRefusedByTheStockRoutine) {
    // The branch has to be applied before the screen is launched, since the new delivery belongs
    // to the host's branch.
    Host().branch = "0004";  // every seventh product is not registered there
    Configure();
    NewDelivery({});
    InsertItem(TreeCode("0000000007"), 1);
    ASSERT_EQ(messages.size(), 1u);
    // Only the product code is looked for in the message, so the rest of its wording may change
    // without breaking the test.
    EXPECT_NE(messages[0].find("0000000007"), std::string::npos) << messages[0];
    EXPECT_EQ(Field("CDPRODUTO"), "");
    EXPECT_EQ(Field("NMPRODUTO"), "");
}

TEST_F(ItemEntryTest, TheQuantityMustBeGivenAndGreaterThanZero) {
    struct Case {
        std::string typed;
        std::string message;  // empty: accepted
    };
    // The last case marks the accepting side of the limit: the comma is the decimal sign, so
    // "0,001" is stored as 0.001 and passes, while 0 and -2 are refused.
    const Case cases[] = {
        {"", "Quantidade do produto deve ser informada."},
        {"0", "Quantidade deve ser maior que zero."},
        {"-2", "Quantidade deve ser maior que zero."},
        {"0,001", ""},
    };
    Existing("3");
    for (const Case& c : cases) {
        SCOPED_TRACE("quantity '" + c.typed + "'");
        messages.clear();
        InsertItem(TreeCode("0000000021"));
        // The check runs when the cell is left inside TypeCell, so the answer is queued before it.
        if (!c.message.empty()) Answer();
        TypeCell("QTENTRMERC", c.typed);
        EXPECT_EQ(messages, c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
        // A refused value keeps the cursor in the quantity; an accepted one lets it go on to the
        // brand.
        EXPECT_EQ(S().dbgPadrao->SelectedField()->FieldName(), c.message.empty() ? "CDMARCA" : "QTENTRMERC");
        if (c.message.empty()) {
            EXPECT_DOUBLE_EQ(Items()["QTENTRMERC"].AsFloat(), 0.001);
        }
        // Drops the row, so the next case starts from a new one with the same number of items.
        tk::Click(*S().sbtCancelar);
    }
}

TEST_F(ItemEntryTest, SavingChecksQuantityBeforeBrandAndSendsNothingOnFailure) {
    Existing("3");
    InsertItem(TreeCode("0000000021"));
    GoToColumn("QTENTRMERC");
    // Empties the cell without leaving it, unlike TypeCell, so the column's own check has not run
    // and the save is the first to find the missing quantity.
    S().dbgPadrao->SetEditorText("");
    Save(1);
    EXPECT_EQ(messages, (std::vector<std::string>{"Confirma operação?", "Quantidade do produto deve ser informada."}));
    EXPECT_EQ(S().dbgPadrao->SelectedField()->FieldName(), "QTENTRMERC");

    messages.clear();
    // No move is needed: the refusal has put the cursor on the quantity, and the typed 4 goes
    // there. The brand is then the next thing found missing.
    tk::TypeText("4");
    Save(1);
    EXPECT_EQ(messages, (std::vector<std::string>{"Confirma operação?", "Marca deve ser informada."}));
    EXPECT_EQ(S().dbgPadrao->SelectedField()->FieldName(), "CDMARCA");
    EXPECT_EQ(Items().State(), data::dsInsert);
    // Covers both attempts, as the log was last read when the delivery was opened.
    EXPECT_EQ(Calls(), std::vector<std::string>{});
}

TEST_F(ItemEntryTest, TheBrandIsBroughtToItsWidthAndShownByName) {
    Existing("3");
    InsertItem(TreeCode("0000000021"));
    TypeCell("CDMARCA", "3");
    // The typed "3" is filled up with zeros to five digits in the field, while the cell paints the
    // brand's name instead of the code.
    EXPECT_EQ(Field("CDMARCA"), "00003");
    EXPECT_EQ(Field("NMMARCA"), "CASTELO");
    std::map<int, Cell> brands = Cells("CDMARCA");
    EXPECT_EQ(brands[Items().ViewIndex()].text, "CASTELO");
    // Checks a row that came from the server as well, so the name is not shown just for a brand
    // typed in this session.
    Act([&] { Items().First(); });
    tk::Focus(*S().dbgPadrao);
    brands = Cells("CDMARCA");
    ASSERT_TRUE(brands.count(0));
    EXPECT_EQ(brands[0].text, One("SELECT NMMARCA FROM MARCA WHERE CDMARCA = '00006'"));
    Act([&] { Items().Last(); });
    GoToColumn("CDMARCA");

    // The message comes from leaving the cell, without a save, so it is the only one recorded.
    Answer();
    TypeCell("CDMARCA", "99");
    EXPECT_EQ(messages, std::vector<std::string>{"Marca não cadastrada."});
    EXPECT_EQ(S().dbgPadrao->SelectedField()->FieldName(), "CDMARCA");
}

TEST_F(ItemEntryTest, ARowWithoutABrandShowsAnEmptyBrandCell) {
    Existing("3");
    InsertItem(TreeCode("0000000021"));
    std::map<int, Cell> brands = Cells("CDMARCA");
    // Indexing the map adds an empty cell for a missing row, which would pass the check below, so
    // the row is first shown to be on screen.
    ASSERT_TRUE(brands.count(Items().ViewIndex()));
    EXPECT_EQ(brands[Items().ViewIndex()].text, "");
    // The row above has a brand and paints it, so the empty cell is not due to the column staying
    // blank as a whole.
    EXPECT_NE(brands[Items().ViewIndex() - 1].text, "");
}

TEST_F(ItemEntryTest, TheBrandCodeBeingTypedIsShownInItsCell) {
    Existing("3");
    InsertItem(TreeCode("0000000021"));
    GoToColumn("CDMARCA");
    // Typed without leaving the cell, so the raw digits are expected until the move below turns
    // the code into 00001 and the cell goes back to the name.
    tk::TypeText("1");
    EXPECT_EQ(Cells("CDMARCA")[Items().ViewIndex()].text, "1");
    tk::TypeText("2");
    EXPECT_EQ(Cells("CDMARCA")[Items().ViewIndex()].text, "12");
    tk::PressKey(tk::VK_BACK);
    EXPECT_EQ(Cells("CDMARCA")[Items().ViewIndex()].text, "1");
    tk::PressKey(tk::VK_TAB, tk::TShiftState{tk::ssShift});
    EXPECT_EQ(Field("CDMARCA"), "00001");
    EXPECT_EQ(Cells("CDMARCA")[Items().ViewIndex()].text, Field("NMMARCA"));
}

TEST_F(ItemEntryTest, TheBrandSearchOffersTheImportedBrandsForAfProductsAndEveryBrandOtherwise) {
    NewDelivery({kAf101});
    struct Case {
        std::string product;
        std::vector<std::string> listed;
        std::string pick;
        std::string name;
    };
    // The first product belongs to the imported AF and gets just the brands the import brought,
    // three here; the second does not, and all sixteen brands are offered.
    const Case cases[] = {
        {"0000000021", {"00003", "00004", "00005"}, "00004", "DELTA"},
        {"0000000007",
         {"00000", "00001", "00002", "00003", "00004", "00005", "00006", "00007", "00008", "00009", "00010", "00011",
          "00012", "00013", "00014", "00100"},
         "00100",
         "MARCA PRÓPRIA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        InsertItem(TreeCode(c.product));
        GoToColumn("CDMARCA");
        ASSERT_TRUE(S().dbgPadrao->ShowsEditButton());
        std::vector<std::string> listed;
        // Queued before the edit button is clicked, because the click does not return until the
        // search is closed. By then the step has filled the list compared below.
        platform->Queue([&] {
            auto& list = dynamic_cast<host::TfrmPesquisa&>(tk::RequireModal());
            EXPECT_EQ(list.Caption(), "Marca");
            for (int row = 0; row < list.List().ViewCount(); ++row)
                list.List().WithViewRow(row, [&] { listed.push_back(list.List().Fields()[0]->AsString()); });
            tk::TypeText(c.pick);
            tk::PressKey(tk::VK_RETURN);
        });
        data::ClickEditButton(*S().dbgPadrao);
        EXPECT_EQ(listed, c.listed);
        EXPECT_EQ(Field("CDMARCA"), c.pick);
        EXPECT_EQ(Field("NMMARCA"), c.name);
        // Discards the row, so the second product starts from a new insert and not from the first
        // one's brand.
        tk::Click(*S().sbtCancelar);
    }
}

TEST_F(ItemEntryTest, EscapeUndoesANewRowAndChangesNothingInBrowse) {
    Existing("3");
    InsertItem(TreeCode("0000000021"));
    ASSERT_EQ(Items().State(), data::dsInsert);
    tk::PressKey(tk::VK_ESCAPE);
    EXPECT_EQ(Items().State(), data::dsBrowse);
    EXPECT_EQ(Items().RecordCount(), 11);

    // With no row being entered, a second Escape must not remove a stored item or leave a change
    // behind.
    tk::PressKey(tk::VK_ESCAPE);
    EXPECT_EQ(Items().State(), data::dsBrowse);
    EXPECT_EQ(Items().RecordCount(), 11);
    EXPECT_EQ(Items().ChangeCount(), 0);
}

TEST_F(ItemEntryTest, TheFirstItemOfANewDeliverySendsTheHeaderFirstAndLaterItemsDoNot) {
    NewDelivery({kAf101});
    AddItem(TreeCode("0000000021"), "30", "3");
    EXPECT_EQ(messages, std::vector<std::string>{"Confirma operação?"});
    // The header is stored before the item that refers to it, and the link to the AF is added
    // last.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"GetEntregMerc_Before", "SetEntregMerc", "SetItEntregaMerc",
                                                 "GetRelacEntrega", "SetInsRelacEntrega"}));
    EXPECT_EQ(S().medEntrega->Text(), "0000000006");  // shown once its header is stored
    EXPECT_EQ(Items().ChangeCount(), 0);

    // The header and the AF link exist by now, so SetEntregMerc and SetInsRelacEntrega are gone
    // from the calls. "40,5" reaches the database as 40.5.
    AddItem(TreeCode("0000000034"), "40,5", "4");
    EXPECT_EQ(Calls(), (std::vector<std::string>{"GetEntregMerc_Before", "SetItEntregaMerc", "GetRelacEntrega"}));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ENTREGAMERC WHERE CDFILIAL = '0001' AND NRENTREGA = '0000000006'"), 1);
    // Joins both items into one string in number order, so an extra, missing or swapped row shows
    // up in a single comparison. SQLite writes the quantity 30 as 30.0 here.
    EXPECT_EQ(One("SELECT GROUP_CONCAT(NRSEQITENTR || ':' || CDPRODUTO || ':' || QTENTRMERC || ':' || CDMARCA, ' ') "
                  "FROM (SELECT * FROM ITEMENTREGA WHERE NRENTREGA = '0000000006' ORDER BY NRSEQITENTR)"),
              "0001:0000000021:30.0:00003 0002:0000000034:40.5:00004");
}

TEST_F(ItemEntryTest, AnExistingDeliveryCreatesNoHeader) {
    Existing("3");
    AddItem(TreeCode("0000000021"), "2", "3");
    EXPECT_EQ(Calls(), (std::vector<std::string>{"GetEntregMerc_Before", "SetItEntregaMerc", "GetRelacEntrega"}));
    // The delivery held 11 items, so 12 means that one was added and none was replaced.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ITEMENTREGA WHERE NRENTREGA = '0000000003'"), 12);
}

// The server may give the header another number than the one drawn (another
// branch took it meanwhile): the item goes with the header it belongs to.
TEST_F(ItemEntryTest, AHeaderNumberReplacedByTheServerIsTheItemsNumberToo) {
    NewDelivery({kAf101});
    ASSERT_EQ(stEntrega, "0000000006");
    // Takes the number in another branch after the screen has drawn it, so the clash appears only
    // when the header is saved.
    Db() << "INSERT INTO ENTREGAMERC (CDFILIAL, NRENTREGA) VALUES ('0002', '0000000006')";
    AddItem(TreeCode("0000000021"), "3", "3");
    EXPECT_EQ(Items().ChangeCount(), 0);
    EXPECT_EQ(stEntrega, "0000000007");
    // The item was entered under number 6, so both it and the AF link must have been moved to 7
    // before they were sent.
    EXPECT_EQ(Field("NRENTREGA"), "0000000007");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ITEMENTREGA WHERE CDFILIAL = '0001' AND NRENTREGA = '0000000007'"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM RELACENTRAF WHERE CDFILIAL = '0001' AND NRENTREGA = '0000000007'"), 1);
}

TEST_F(ItemEntryTest, ARefusedItemStaysPendingMarkedAndTravelsWithTheNextSave) {
    RefusedItem();
    // The "!" marks the failed call. GetRelacEntrega, which follows a successful save, is not
    // reached.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"GetEntregMerc_Before", "SetItEntregaMerc!"}));
    EXPECT_EQ(Items().State(), data::dsBrowse);
    EXPECT_EQ(Items().RecordCount(), 12);
    EXPECT_EQ(Items().ChangeCount(), 1);
    EXPECT_TRUE(S().lblPendente->Visible());
    EXPECT_EQ(S().lblPendente->Caption(), "Alterações não enviadas: 1");
    Act([&] { Items().Last(); });
    // Kept so that the same row can be checked again after the next save, when the mark must be
    // gone.
    const int pendingRow = Items().ViewIndex();
    EXPECT_TRUE(S().ItemPendente(pendingRow));
    EXPECT_FALSE(S().ItemPendente(0));
    // The other clerk's item goes away; the next save carries both changes.
    Db() << "DELETE FROM ITEMENTREGA WHERE NRENTREGA = '0000000003' AND NRSEQITENTR = '0012'";
    messages.clear();
    Act([&] { Items().First(); });
    // Changes the quantity of item 0001, a different row from the pending one, so the save has two
    // changes to carry.
    tk::Click(*S().sbtAlterar);
    tk::TypeText("9");
    Save();
    EXPECT_EQ(messages, std::vector<std::string>{"Confirma operação?"});
    // One SetItEntregaMerc takes both: the new item 0012 and the change to 0001.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"GetEntregMerc_Before", "SetItEntregaMerc", "GetRelacEntrega"}));
    EXPECT_EQ(Items().ChangeCount(), 0);
    EXPECT_FALSE(S().lblPendente->Visible());
    EXPECT_FALSE(S().ItemPendente(pendingRow));
    EXPECT_EQ(One("SELECT CDPRODUTO || ':' || QTENTRMERC FROM ITEMENTREGA WHERE NRENTREGA = '0000000003' "
                  "AND NRSEQITENTR = '0012'"),
              "0000000021:8.0");
    // Read as a plain number, 9 prints without decimals, unlike the 8.0 joined into text by SQLite
    // above.
    EXPECT_EQ(One("SELECT QTENTRMERC FROM ITEMENTREGA WHERE NRENTREGA = '0000000003' AND NRSEQITENTR = '0001'"), "9");
}

TEST_F(ItemEntryTest, ThePendingMarkIsDrawnInTheRowsProductCell) {
    RefusedItem();
    std::map<int, Cell> codes = Cells("CDARVPROD");
    const int row = Items().ViewIndex();
    // Both rows must be on screen, since a row missing from the map would compare as an empty cell
    // without a colour.
    ASSERT_TRUE(codes.count(row) && codes.count(row - 1));
    EXPECT_EQ(codes[row].text, "* " + TreeCode("0000000021"));
    std::string previous;
    // The neighbour's code is read from its own view row, as Field alone would give that of the
    // pending row.
    Items().WithViewRow(row - 1, [&] { previous = Field("CDARVPROD"); });
    EXPECT_EQ(codes[row - 1].text, previous);
    EXPECT_NE(codes[row].back, codes[row - 1].back);
}

TEST_F(ItemEntryTest, LeavingForAnotherDeliveryWithUnsentItemsAsksFirst) {
    RefusedItem();
    // Refusing must bring the focus back to the grid and keep the unsent item, so nothing is lost
    // by a wrong click.
    Answer("Não");
    tk::Focus(*S().medEntrega);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(S().ActiveControl(), S().dbgPadrao);
    EXPECT_EQ(Items().ChangeCount(), 1);

    // Agreeing gives up the unsent item: the dataset is closed and the pending label hidden with
    // it.
    Answer("Sim");
    tk::Focus(*S().medEntrega);
    EXPECT_EQ(S().ActiveControl(), S().medEntrega);
    EXPECT_FALSE(Items().Active());
    EXPECT_FALSE(S().lblPendente->Visible());
}

TEST_F(ItemEntryTest, ClosingWithUnsentItemsAsksFirst) {
    RefusedItem();
    Answer("Não");
    tk::Click(*S().sbtFechar);
    ASSERT_EQ(messages, std::vector<std::string>{
                            "Existem alterações de itens não enviadas ao servidor. Descartá-las e fechar a tela?"});
    // The flag is checked before S() is used, because the form pointer may be followed only while
    // the screen exists.
    EXPECT_TRUE(Cli_ger11400::boStCriado);
    EXPECT_TRUE(S().Visible());
    EXPECT_EQ(Items().ChangeCount(), 1);

    Answer("Sim");
    tk::Click(*S().sbtFechar);
    // With the screen closed just the flag can be asked; its form and items are no longer there to
    // be read.
    EXPECT_FALSE(Cli_ger11400::boStCriado);
}

TEST_F(ItemEntryTest, AnItemOfStatusCIsNotChanged) {
    Existing("1");
    Act([&] { Items().Last(); });
    ASSERT_EQ(Field("IDSTATUSENTR"), "C");
    GoToColumn("QTENTRMERC");
    // The message comes at the first key typed, before any save, so its answer has to be waiting
    // already.
    Answer();
    tk::TypeText("5");
    EXPECT_EQ(messages, std::vector<std::string>{"Item com status C não pode ser alterado nem excluído."});
    // The row did not even enter edit state, so no half-made change is left for a later save.
    EXPECT_EQ(Items().State(), data::dsBrowse);
    EXPECT_EQ(Items().ChangeCount(), 0);
}

}  // namespace
}  // namespace receipt_test
