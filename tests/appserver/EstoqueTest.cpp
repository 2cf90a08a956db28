// The stock modules' product checks. In the demo every product is registered
// in every branch but: 0004 lacks every seventh product, every eleventh is
// inactive in 0003; product 10 is a box of twelve of product 9.
#include "TestDb.h"

namespace modtest {
namespace {

// Exercises the product checks under both stock module names. Calls name their module explicitly
// through callStock, and stockRefusal turns an expected MethodError into its text so that messages
// can be compared like any other value. The checks differ in strictness: ProdCadFilial and
// ValidacaoProduto refuse a product not registered in the branch, while DescEstoqProd still
// describes it.
class EstoqueTest : public ModulesTest {
protected:
    json callStock(const std::string& module, const std::string& method, Args args) {
        return callOn(db(), module, method, std::move(args)).result;
    }
    // Only a MethodError counts as a refusal; an exception of another type passes through to the
    // test framework. If nothing is thrown, ADD_FAILURE marks the test as failed without ending
    // it, so the remaining cases still run.
    std::string stockRefusal(const std::string& module, const std::string& method, Args args) {
        try {
            callStock(module, method, std::move(args));
        } catch (const appserver::MethodError& e) {
            return e.what();
        }
        ADD_FAILURE() << method << " was not refused";
        return {};
    }
};
MODULES_TEST_P(EstoqueTest);

// The two names must give the same answers and messages, so the loops below run their cases
// against each of them.
const char* const kModules[] = {"Est.rdmEstoque", "Est00000.rdmEstoque"};

TEST_P(EstoqueTest, ProdCadFilialAcceptsOnlyAProductActiveInTheBranch) {
    // A null refusal marks a product that must be accepted, for which the call returns true.
    // Product 7 is fine in 0001 but missing in 0004, being a seventh product; 11 is inactive in
    // 0003, while 12 is active there.
    const struct {
        const char *branch, *product, *refusal;
    } cases[] = {
        {"0001", "0000000007", nullptr},
        {"0003", "0000000012", nullptr},
        {"0004", "0000000007", "Produto 0000000007 não cadastrado para a filial 0004."},
        {"0003", "0000000011", "Produto 0000000011 inativo na filial 0003."},
        {"0001", "0000009999", "Produto 0000009999 não cadastrado."},
        {"0001", "", "Produto deve ser informado."},
        {"", "0000000007", "Filial deve ser informada."},
    };
    for (const char* module : kModules)
        for (const auto& c : cases) {
            if (c.refusal) EXPECT_EQ(stockRefusal(module, "ProdCadFilial", {c.branch, c.product}), c.refusal) << module;
            else EXPECT_EQ(callStock(module, "ProdCadFilial", {c.branch, c.product}), true) << module;
        }
}

TEST_P(EstoqueTest, ValidacaoProdutoFindsTheProductOfATreeCode) {
    for (const char* module : kModules) {
        EXPECT_EQ(callStock(module, "ValidacaoProduto", {"0001", "04.01.000010"}), json::parse(R"({"fields":[
            {"name":"CDPRODUTO","type":"string","size":10},{"name":"CDARVPROD","type":"string","size":20},
            {"name":"NMPRODUTO","type":"string","size":50},{"name":"SGUNIDADE","type":"string","size":10},
            {"name":"CDPRODESTO","type":"string","size":10},{"name":"VRFATOCONV","type":"float"}],
            "rows":[["0000000010","04.01.000010","LUVA ACRILICA PEQUENO 0010","CX","0000000009",12.0]]})"));
        EXPECT_EQ(stockRefusal(module, "ValidacaoProduto", {"0001", "99.99.999999"}),
                  "Produto 99.99.999999 não cadastrado.");
        EXPECT_EQ(stockRefusal(module, "ValidacaoProduto", {"0004", "01.01.000007"}),
                  "Produto 0000000007 não cadastrado para a filial 0004.");
        EXPECT_EQ(stockRefusal(module, "ValidacaoProduto", {"0003", "05.01.000011"}),
                  "Produto 0000000011 inativo na filial 0003.");
        EXPECT_EQ(stockRefusal(module, "ValidacaoProduto", {"0001", ""}), "Produto deve ser informado.");
        // Without a branch only the product table is asked.
        EXPECT_EQ(callStock(module, "ValidacaoProduto", {"", "01.01.000007"})["rows"].size(), 1u);
    }
}

TEST_P(EstoqueTest, DescEstoqProdDescribesTheProductKeptInStock) {
    const json p = callStock("Est00000.rdmEstoque", "DescEstoqProd", {"0001", "0000000010"});
    EXPECT_EQ(fieldNames(p),
              (std::vector<std::string>{"CDPRODUTO", "NMPRODUTO", "SGUNIDADE", "CDPRODESTO", "NMPRODESTO", "SGUNIDESTO",
                                        "VRFATOCONV", "CDALMOXARIFE", "CDLOCALESTOQ"}));
    EXPECT_EQ(p["rows"], json::parse(R"([["0000000010","LUVA ACRILICA PEQUENO 0010","CX","0000000009",
        "CABO ACRILICA PEQUENO 0009","M",12.0,"ALM002","A10-05"]])"));
    // Product 7 is not registered in branch 0004, yet it gets a row. It is its own stock product,
    // so CDPRODESTO repeats its number, and the storage place is null for want of a branch record.
    // Only a product that does not exist at all is refused.
    const json unregistered = callStock("Est.rdmEstoque", "DescEstoqProd", {"0004", "0000000007"});
    EXPECT_EQ(cell(unregistered, 0, "CDPRODESTO"), "0000000007");
    EXPECT_EQ(cell(unregistered, 0, "CDALMOXARIFE"), nullptr);
    EXPECT_EQ(stockRefusal("Est.rdmEstoque", "DescEstoqProd", {"0001", "0000009999"}),
              "Produto 0000009999 não cadastrado.");
}

}  // namespace
}  // namespace modtest
