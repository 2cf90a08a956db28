#include "host/services/Estoque.h"

#include "host/services/Consiste.h"
#include "host/services/Halvora.h"

#include "data/Packet.h"

namespace Lib00210 {

nlohmann::json Validacao_Produto(const std::string& branch, const std::string& treeCode, const std::string& kind) {
    host::TNetConnection net;
    net.SetServerName("Est.rdmEstoque");
    net.SetThrowException(false);
    net.SetHost(Halvora::WebURL());
    net.SetPort(Halvora::WebPort());
    return Validacao_Produto(net, branch, treeCode, kind);
}

nlohmann::json Validacao_Produto(host::TNetConnection& net, const std::string& branch, const std::string& treeCode,
                                 const std::string&) {
    return Consiste::CheckResultServ(net.AppServer().Call("ValidacaoProduto", {branch, treeCode}), true, 0);
}

}  // namespace Lib00210

namespace Lib00200 {

bool ProdCadFilial(host::TNetConnection& net, const std::string& branch, const std::string& product, bool quiet) {
    const host::TServerResult r = net.AppServer().Call("ProdCadFilial", {branch, product});
    if (r.ok) return true;
    if (quiet) return false;
    Consiste::CheckResultServ(r, true, 0);
    return false;
}

}  // namespace Lib00200

namespace Lib00206 {

void DescEstoqProdCli(host::TNetConnection& /*netEstoque*/, host::TNetConnection& infoProd,
                      const std::string& branch, data::TDataSet& items, bool, bool, bool, bool, bool, bool, bool,
                      bool, bool, bool, const std::string&, const std::string&, const std::string&,
                      const std::string&, const std::string&, const data::DateTime&, const data::DateTime&) {
    const data::TField* productField = items.FindField("CDPRODUTO");
    if (productField == nullptr || Consiste::EmptyString(productField->AsString())) return;
    const nlohmann::json packet = Consiste::CheckResultServ(
        infoProd.AppServer().Call("DescEstoqProd", {branch, productField->AsString()}), true, 0);
    const data::Packet description = data::DecodePacket(packet);
    if (items.State() != data::dsEdit && items.State() != data::dsInsert) return;
    for (const char* name : {"CDALMOXARIFE", "CDLOCALESTOQ"}) {
        data::TField* field = items.FindField(name);
        if (field == nullptr) continue;
        data::Value value;
        for (std::size_t i = 0; i < description.fields.size(); ++i) {
            if (description.fields[i].name == name && !description.rows.empty()) value = description.rows[0][i];
        }
        field->SetValue(value);
    }
}

}  // namespace Lib00206
