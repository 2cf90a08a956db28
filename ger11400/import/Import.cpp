// The confirm action: the checks of the ticks and of the supplier, the close
// request, and the receipt screen's AF list, AF product list and brand list
// filled from the ticked AFs.
#include "ger11400/import/Cli_ger11401.h"
#include "ger11400/import/ListScan.h"

#include "ger11400/receipt/Cli_ger11400.h"
#include "ger11400/services/ServerCalls.h"

#include "host/services/Consiste.h"

#include <initializer_list>
#include <vector>

namespace Cli_ger11401 {
namespace {

// An in-memory set of the receipt screen, emptied for a new import.
void Restart(data::TClientDataSet& set) {
    if (set.Active()) set.EmptyDataSet();
    else set.CreateDataSet();
}

// The receipt's record sets that an import fills tell their controls once,
// when it ends, instead of at every row appended or located.
class QuietSets {
public:
    explicit QuietSets(std::initializer_list<data::TDataSet*> sets) : sets_(sets) {
        for (data::TDataSet* set : sets_) set->DisableControls();
    }
    ~QuietSets() {
        for (data::TDataSet* set : sets_) set->EnableControls();
    }
    QuietSets(const QuietSets&) = delete;
    QuietSets& operator=(const QuietSets&) = delete;

private:
    std::vector<data::TDataSet*> sets_;
};

void Copy(data::TDataSet& target, const char* targetField, const data::TDataSet& source, const char* sourceField) {
    target[targetField].SetValue(source[sourceField].GetValue());
}

}  // namespace

void TfrmImporta::sbtConfirmaClick(tk::TObject*) {
    // boConfirma is set only once every check has passed (below).
    // The supplier, compulsory when the branch's fiscal parameter says so.
    OpenParamGeral();
    if (DsParGerFis() == "S") Vd_Forne(true);
    else Vd_Fornecedor(true);

    // The list must be loaded.
    if (dtsAutoForne.State() == data::dsInactive) Fail(medFornecedor, "AF_Inf");

    // Something ticked, and the ticks of one supplier (a tick-all without a
    // supplier in the filter could mix them). The first row is current after.
    std::string supplier;
    data::DateTime afDate;
    bool ticked = false;
    bool mixed = false;
    {
        ListScan scan(*dbgAutoForne, cdsAutoForne);
        for (cdsAutoForne.First(); !cdsAutoForne.Eof(); cdsAutoForne.Next()) {
            if (cdsAutoForne["IDCHECK"].AsString() != kTicked) continue;
            const std::string rowSupplier = cdsAutoForne["CDFORNECED"].AsString();
            if (!ticked) {
                supplier = rowSupplier;
                afDate = cdsAutoForne["DTAUTOFORN"].AsDateTime();
                ticked = true;
            } else if (rowSupplier != supplier) {
                mixed = true;
            }
        }
        cdsAutoForne.First();
    }
    if (!ticked) Fail(dbgAutoForne, "AF_Inf");
    if (mixed) Fail(dbgAutoForne, "Forn_Dif");

    // May the supplier of the ticked AFs deliver? The checks are made for
    // that supplier, on the date of its first ticked AF.
    try {
        qryVerifForn.Close();
        qryVerifForn.ParamByName("P_CDFORNECED").SetAsString(supplier);
        qryVerifForn.Open();
        ger11400::services::LoadInto(cdsParamEst, Net(), "GetParamEst");
        if (cdsParamEst["IDBLOQFORIRR"].AsString() == "S") {
            if (qryVerifForn["IDSITUCADA"].AsString() == "I") Consiste::MensErro(msgPadrao->Msg("Forn_Ina"), true);
            ger11400::services::LoadInto(cdsQualifForn, Net(), "GetQualifForn",
                                         {host::ByRef(stFilial), supplier, afDate});
            if (cdsQualifForn.IsEmpty()) Consiste::MensErro(msgPadrao->Msg("Qualif_Forn"), true);
        }
    } catch (...) {
        if (medFornecedor->CanFocus()) medFornecedor->SetFocus();
        throw;
    }

    // Past the checks: the dialog closes once this action returns, and
    // answers true even when a server call below fails.
    if (dbgAutoForne->CanFocus()) dbgAutoForne->SetFocus();
    boConfirma = true;
    Close();

    ImportTicked();
}

void TfrmImporta::ImportTicked() {
    Cli_ger11400::TfrmEntEstRecMerc& receipt = Receipt();
    // What the rows' state changes would each have refreshed, once, also
    // after a failed call.
    try {
        QuietSets quiet{&receipt.cdsAutoForne, &receipt.cdsAutFEntr, &receipt.cdsMarca};
        ImportInto(receipt);
    } catch (...) {
        receipt.dtsPadraoStateChange(&receipt.dtsPadrao);
        throw;
    }
    receipt.dtsPadraoStateChange(&receipt.dtsPadrao);
}

void TfrmImporta::ImportInto(Cli_ger11400::TfrmEntEstRecMerc& receipt) {
    // Each import replaces the three record sets whole.
    Restart(receipt.cdsAutoForne);
    Restart(receipt.cdsAutFEntr);
    ger11400::services::LoadInto(receipt.cdsMarca, Net(), "GetMarca");
    ListScan scan(*dbgAutoForne, cdsAutoForne);
    for (cdsAutoForne.First(); !cdsAutoForne.Eof(); cdsAutoForne.Next()) {
        if (cdsAutoForne["IDCHECK"].AsString() != kTicked) continue;
        data::TClientDataSet& afs = receipt.cdsAutFEntr;
        afs.Append();
        Copy(afs, "FORNECEDOR", cdsAutoForne, "FORNECEDOR");  // the stored text, not the shown one
        Copy(afs, "NRAUTOFORN", cdsAutoForne, "NRAUTOFORN");
        Copy(afs, "DTPROGENTAF", cdsAutoForne, "DTPROGENTAF");
        Copy(afs, "CDFILLANC", cdsAutoForne, "CDFILLANC");
        Copy(afs, "CDFILDEST", cdsAutoForne, "CDFILDEST");
        afs.Post();

        ger11400::services::LoadInto(cdsItemAutF, Net(), "GetItemAutF",
                                     {cdsAutoForne["CDFILLANC"].AsString(), cdsAutoForne["CDFILDEST"].AsString(),
                                      cdsAutoForne["NRAUTOFORN"].AsString(), cdsAutoForne["DTPROGENTAF"].AsDateTime()});
        ImportItems(receipt);
    }
}

void TfrmImporta::ImportItems(Cli_ger11400::TfrmEntEstRecMerc& receipt) {
    data::TClientDataSet& products = receipt.cdsAutoForne;
    data::TClientDataSet& brands = receipt.cdsMarca;
    // The fields are looked up once per AF, not once per item: the AF's
    // packet keeps them until the next one is loaded.
    const data::TField& lanc = cdsItemAutF["CDFILLANC"];
    const data::TField& dest = cdsItemAutF["CDFILDEST"];
    const data::TField& af = cdsItemAutF["NRAUTOFORN"];
    const data::TField& date = cdsItemAutF["DTPROGENTAF"];
    const data::TField& product = cdsItemAutF["CDPRODUTO"];
    const data::TField& brand = cdsItemAutF["CDMARCA"];
    const data::TField& brandName = cdsItemAutF["NMMARCA"];
    data::TField& toLanc = products["CDFILLANC"];
    data::TField& toDest = products["CDFILDEST"];
    data::TField& toAf = products["NRAUTOFORN"];
    data::TField& toProduct = products["CDPRODUTO"];
    data::TField& toDate = products["DTPROGENTRE"];
    data::TField& toBrand = brands["CDMARCA"];
    data::TField& toBrandName = brands["NMMARCA"];
    // Both look-ups go through the record sets' indexes, so a large AF costs
    // one hash probe per item, not a scan.
    for (cdsItemAutF.First(); !cdsItemAutF.Eof(); cdsItemAutF.Next()) {
        const data::Value afDate(date.AsDateTime());
        const bool knownProduct = products.Locate(
            "CDFILDEST;CDFILLANC;NRAUTOFORN;DTPROGENTRE;CDPRODUTO",
            {dest.GetValue(), lanc.GetValue(), af.GetValue(), afDate, product.GetValue()}, data::loCaseInsensitive);
        if (!knownProduct) {
            products.Append();
            toLanc.SetValue(lanc.GetValue());
            toDest.SetValue(dest.GetValue());
            toAf.SetValue(af.GetValue());
            toProduct.SetValue(product.GetValue());
            toDate.SetValue(date.GetValue());
            products.Post();
        }
        if (!brands.Locate("CDMARCA", {brand.GetValue()}, data::loCaseInsensitive)) {
            brands.Append();
            toBrand.SetValue(brand.GetValue());
            toBrandName.SetValue(brandName.GetValue());
            brands.Post();
        }
    }
}

}  // namespace Cli_ger11401
