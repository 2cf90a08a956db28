// The confirm action: the checks of the ticks and of the supplier, the close
// request, and the receipt screen's AF list, AF product list and brand list
// filled from the ticked AFs.
#include "ger11400/import/Cli_ger11401.h"
#include "ger11400/import/ListScan.h"

#include "ger11400/receipt/Cli_ger11400.h"
#include "ger11400/services/ServerCalls.h"

#include "host/services/Consiste.h"

#include <array>
#include <cstddef>
#include <exception>
#include <initializer_list>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Cli_ger11401 {
namespace {

// The extra connections the AFs' items are fetched on, and how many answers
// they may be ahead of the AF being imported.
constexpr std::size_t kItemConnections = 4;
constexpr std::size_t kItemsAhead = 8;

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

// The rows of the receipt's AF product list and brand list during an import,
// as an exact case-insensitive Locate would find them, with the row's number.
// The products this import appended by AF (the two branches, the number and
// the date), then by product: an item costs a look-up by its product code
// alone, the AF part of its key built again only when an item's AF differs
// from the one before. The brands by code.
struct TfrmImporta::KnownRows {
    std::unordered_map<std::string, std::unordered_map<std::string, int>> byAf;
    std::unordered_map<std::string, int> brands;
};

namespace {

// The AF part of a product key, from values already of the fields' types.
std::string AfKey(const std::array<data::Value, 4>& values, const std::array<data::TField*, 4>& fields) {
    std::string key;
    for (std::size_t i = 0; i < values.size(); ++i) data::AppendLocateKey(key, values[i], fields[i]->DataType(), true);
    return key;
}

std::array<data::Value, 4> StoredAf(const std::array<data::TField*, 4>& fields) {
    std::array<data::Value, 4> values;
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = fields[i]->GetValue();
    return values;
}

std::string KeyOf(const data::Value& value, const data::TField& field) {
    std::string key;
    data::AppendLocateKey(key, value, field.DataType(), true);
    return key;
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
    confirmed_ = true;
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
    KnownRows known;
    {
        data::TClientDataSet& brands = receipt.cdsMarca;
        const data::TField& code = brands["CDMARCA"];
        for (brands.First(); !brands.Eof(); brands.Next())
            known.brands.emplace(KeyOf(code.GetValue(), code), brands.RecNo());
        brands.First();
    }
    ListScan scan(*dbgAutoForne, cdsAutoForne);
    ItemCalls calls = TickedItemCalls();
    const std::size_t count = calls.args.size();
    // The AFs' items are asked for from where the first AF's would be, on
    // extra connections, a few AFs ahead of the one being imported.
    std::optional<ger11400::services::PacketsAhead> items;
    std::size_t at = 0;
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

        if (at == count && calls.error) std::rethrow_exception(calls.error);
        if (!items) {
            const std::size_t connections = count > 1 ? kItemConnections : 0;
            items.emplace(Net(), "GetItemAutF", std::move(calls.args), connections, kItemsAhead);
        }
        items->LoadNext(cdsItemAutF);
        ++at;
        ImportItems(receipt, known);
    }
}

TfrmImporta::ItemCalls TfrmImporta::TickedItemCalls() {
    ItemCalls calls;
    for (cdsAutoForne.First(); !cdsAutoForne.Eof(); cdsAutoForne.Next()) {
        if (cdsAutoForne["IDCHECK"].AsString() != kTicked) continue;
        try {
            calls.args.push_back({cdsAutoForne["CDFILLANC"].AsString(), cdsAutoForne["CDFILDEST"].AsString(),
                                  cdsAutoForne["NRAUTOFORN"].AsString(), cdsAutoForne["DTPROGENTAF"].AsDateTime()});
        } catch (...) {
            // Raised when that AF's turn comes, as if read then.
            calls.error = std::current_exception();
            break;
        }
    }
    return calls;
}

void TfrmImporta::ImportItems(Cli_ger11400::TfrmEntEstRecMerc& receipt, KnownRows& known) {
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
    const std::array<const data::TField*, 4> afFrom{&dest, &lanc, &af, &date};
    const std::array<data::TField*, 4> afTo{&toDest, &toLanc, &toAf, &toDate};
    // A value read as Locate converts it to the list's field; a text already
    // of a text field is taken as it is (a packet's texts are valid UTF-8).
    const auto asIn = [](const data::TField& from, const data::TField& to) {
        return data::IsStringType(from.DataType()) && data::IsStringType(to.DataType());
    };
    const auto converted = [](const data::Value& v, const data::TField& to) {
        return data::ConvertValue(v, to.DataType());
    };
    const std::array<bool, 4> afAsIs{asIn(dest, toDest), asIn(lanc, toLanc), asIn(af, toAf), false};
    const bool productAsIs = asIn(product, toProduct);
    const bool brandAsIs = asIn(brand, toBrand);
    // The AF of the items before, in the list's types (the date as a
    // date-time, as the look-up took it), and its products.
    std::array<data::Value, 4> lastAf;
    std::unordered_map<std::string, int>* afProducts = nullptr;
    const auto itemAf = [&](std::size_t i) {
        return i == 3 ? converted(data::Value(date.AsDateTime()), toDate) : converted(afFrom[i]->GetValue(), *afTo[i]);
    };
    for (cdsItemAutF.First(); !cdsItemAutF.Eof(); cdsItemAutF.Next()) {
        // The AF part of the key is built again only for another AF.
        bool sameAf = afProducts != nullptr;
        for (std::size_t i = 0; i < lastAf.size() && sameAf; ++i)
            sameAf = afAsIs[i] ? afFrom[i]->GetValue() == lastAf[i] : itemAf(i) == lastAf[i];
        if (!sameAf) {
            for (std::size_t i = 0; i < lastAf.size(); ++i) lastAf[i] = afAsIs[i] ? afFrom[i]->GetValue() : itemAf(i);
            afProducts = &known.byAf[AfKey(lastAf, afTo)];
            if (afProducts->empty()) afProducts->reserve(static_cast<std::size_t>(cdsItemAutF.RecordCount()));
        }
        const std::string productKey = productAsIs ? KeyOf(product.GetValue(), toProduct)
                                                   : KeyOf(converted(product.GetValue(), toProduct), toProduct);
        if (const auto found = afProducts->find(productKey); found != afProducts->end()) {
            products.SetRecNo(found->second);  // where Locate would have left the cursor
        } else {
            products.Append();
            toLanc.SetValue(lanc.GetValue());
            toDest.SetValue(dest.GetValue());
            toAf.SetValue(af.GetValue());
            toProduct.SetValue(product.GetValue());
            toDate.SetValue(date.GetValue());
            products.Post();
            // Keyed by what the row holds, as Locate's index keys it.
            bool storedAsLast = true;
            for (std::size_t i = 0; i < lastAf.size() && storedAsLast; ++i)
                storedAsLast = afTo[i]->GetValue() == lastAf[i];
            auto& rows = storedAsLast ? *afProducts : known.byAf[AfKey(StoredAf(afTo), afTo)];
            rows.emplace(KeyOf(toProduct.GetValue(), toProduct), products.RecNo());
        }
        const std::string brandKey =
            brandAsIs ? KeyOf(brand.GetValue(), toBrand) : KeyOf(converted(brand.GetValue(), toBrand), toBrand);
        if (const auto found = known.brands.find(brandKey); found != known.brands.end()) {
            brands.SetRecNo(found->second);
        } else {
            brands.Append();
            toBrand.SetValue(brand.GetValue());
            toBrandName.SetValue(brandName.GetValue());
            brands.Post();
            known.brands.emplace(KeyOf(toBrand.GetValue(), toBrand), brands.RecNo());
        }
    }
}

}  // namespace Cli_ger11401
