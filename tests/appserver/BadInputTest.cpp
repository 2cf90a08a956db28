// Bad input of every kind gets a clear refusal and writes nothing; quotes and
// other SQL metacharacters are only ever data.
#include "TestDb.h"
#include "modules/Packet.h"

namespace modtest {
namespace {

// Feeds the module methods metacharacters, wrong types, overlong texts and malformed packets, and
// checks both the answer and the stored data. attempt() turns a refusal into a value, so that a
// payload's outcome can be compared with that of a harmless text in the same place. Tests that
// expect nothing to be written dump the whole database first and compare it afterwards. One plain
// test, without a database parameter, pins the list of methods and their argument counts.
class BadInputTest : public ModulesTest {
protected:
    // Only one side is filled: message after a refusal, answer otherwise. Check refused before
    // reading either.
    struct Outcome {
        bool refused = false;
        std::string message;
        Answer answer;
    };
    // Only MethodError counts as a refusal. Any other exception, such as a database error from a
    // broken statement, leaves this method and fails the test.
    Outcome attempt(const std::string& module, const std::string& method, Args args) {
        Outcome o;
        try {
            o.answer = callOn(db(), module, method, std::move(args));
        } catch (const appserver::MethodError& e) {
            o.refused = true;
            o.message = e.what();
        }
        return o;
    }
};
MODULES_TEST_P(BadInputTest);

const char* const kGer = "Ger11400.rdmEntEstRecMerc";

TEST(ModuleList, EveryMethodWithItsArgumentCount) {
    // Keys are "module/method". A method added, removed or given another argument count needs its
    // entry changed here as well. The three stock methods stand under two module names.
    const std::map<std::string, std::size_t> expected = {
        {"Ger11400.rdmEntEstRecMerc/GetEntregMerc", 2},
        {"Ger11400.rdmEntEstRecMerc/GetPrxEntrega", 1},
        {"Ger11400.rdmEntEstRecMerc/GetItEntregaMerc", 2},
        {"Ger11400.rdmEntEstRecMerc/GetRelacEntrega", 2},
        {"Ger11400.rdmEntEstRecMerc/GetConsAutF", 4},
        {"Ger11400.rdmEntEstRecMerc/GetNumero", 3},
        {"Ger11400.rdmEntEstRecMerc/SetEntregMerc", 1},
        {"Ger11400.rdmEntEstRecMerc/GetEntregMerc_Before", 2},
        {"Ger11400.rdmEntEstRecMerc/SetItEntregaMerc", 1},
        {"Ger11400.rdmEntEstRecMerc/SetInsRelacEntrega", 3},
        {"Ger11400.rdmEntEstRecMerc/GetConsiteErros", 0},
        {"Ger11400.rdmEntEstRecMerc/GetTotItEntrega", 2},
        {"Ger11400.rdmEntEstRecMerc/GetTolerancia", 2},
        {"Ger11400.rdmEntEstRecMerc/GetTotalAF", 4},
        {"Ger11400.rdmEntEstRecMerc/GetNumeroAF", 8},
        {"Ger11400.rdmEntEstRecMerc/GetNumeroAF_Before", 7},
        {"Ger11400.rdmEntEstRecMerc/GetAutoForne_Saida", 7},
        {"Ger11400.rdmEntEstRecMerc/GetParamEst", 0},
        {"Ger11400.rdmEntEstRecMerc/GetQualifForn", 3},
        {"Ger11400.rdmEntEstRecMerc/GetMarca", 0},
        {"Ger11400.rdmEntEstRecMerc/GetItemAutF", 4},
        {"Est.rdmEstoque/ProdCadFilial", 2},
        {"Est.rdmEstoque/ValidacaoProduto", 2},
        {"Est.rdmEstoque/DescEstoqProd", 2},
        {"Est00000.rdmEstoque/ProdCadFilial", 2},
        {"Est00000.rdmEstoque/ValidacaoProduto", 2},
        {"Est00000.rdmEstoque/DescEstoqProd", 2},
    };
    // Copying into an ordered map keeps just the counts and makes the two sides comparable.
    std::map<std::string, std::size_t> got;
    for (const auto& [key, def] : methods()) got.emplace(key, def.argc);
    // Equality works both ways: a missing method, an extra one and a wrong count all fail.
    EXPECT_EQ(got, expected);
    // The sizes of the two module tables are added separately, so a key present in both would make
    // the sum one too large, 28 instead of 27.
    EXPECT_EQ(appserver::ger11400Methods().size() + appserver::estoqueMethods().size(), expected.size());
}

// The first `width` characters of a UTF-8 text.
std::string firstChars(const std::string& s, std::size_t width) {
    // Counts characters, not bytes. Bytes of the form 10xxxxxx continue a character and are
    // skipped, so the cut always falls at the start of the next character. With width 4 the last
    // payload below is cut before its euro sign, after 2 + 1 + 2 + 1 = 6 bytes. A text that is
    // short enough comes back whole.
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && chars++ == width) return s.substr(0, i);
    return s;
}

TEST_P(BadInputTest, MetacharactersInEveryTextArgumentAreJustText) {
    // The relation packet itself is well formed and names an existing AF, so that the outcome of
    // SetInsRelacEntrega depends on the text argument under test.
    const json relation = {{"fields", json::parse(R"([{"name":"NRAUTOFORN","type":"string","size":10},
        {"name":"DTPROGENTAF","type":"datetime"},{"name":"CDFILDEST","type":"string","size":4},
        {"name":"CDFILLANC","type":"string","size":4}])")},
                           {"rows", json::parse(R"([["0000000101","2026-02-14T00:00:00","0001","0001"]])")}};
    const struct {
        const char *module, *method;
        Args args;
        // Lists only the text arguments, by position, with the longest text each accepts. Dates,
        // numbers and packets are left at their base values. A width set too large here would let
        // payloads be refused for their length and never reach the query.
        std::vector<std::pair<std::size_t, std::size_t>> texts;  // argument, width
    } calls[] = {
        {kGer, "GetEntregMerc", {"0001", "0000000001"}, {{0, 4}, {1, 10}}},
        {kGer, "GetItEntregaMerc", {"0001", "0000000001"}, {{0, 4}, {1, 10}}},
        {kGer, "GetRelacEntrega", {"0002", "0000000005"}, {{0, 4}, {1, 10}}},
        {kGer, "GetConsAutF", {"0001", "0001", "0000000101", "2026-02-14T00:00:00"}, {{0, 4}, {1, 4}, {2, 10}}},
        {kGer, "GetNumero", {"0001", "0000000001", " "}, {{0, 4}, {1, 10}, {2, 1}}},
        {kGer, "GetEntregMerc_Before", {"0001", "0000000050"}, {{0, 4}, {1, 10}}},
        {kGer, "SetInsRelacEntrega", {"0001", "0000000001", relation}, {{0, 4}, {1, 10}}},
        {kGer, "GetTotItEntrega", {"0001", "0000000003"}, {{0, 4}, {1, 10}}},
        {kGer, "GetTolerancia", {"0001", "0000000001"}, {{0, 4}, {1, 10}}},
        {kGer, "GetTotalAF", {"0001", "0000000003", "00009", "0000000063"}, {{0, 4}, {1, 10}, {2, 5}, {3, 10}}},
        {kGer,
         "GetNumeroAF",
         {"0001", "19999999000152", "1001", "0000000101", nullptr, nullptr, -1, ""},
         {{0, 4}, {1, 20}, {2, 21}, {3, 10}, {7, 20}}},
        {kGer,
         "GetNumeroAF_Before",
         {"0001", "", "1001", nullptr, nullptr, -1, ""},
         {{0, 4}, {1, 20}, {2, 21}, {6, 20}}},
        {kGer,
         "GetAutoForne_Saida",
         {"0001", "1001", "", nullptr, nullptr, "T", "T"},
         {{0, 4}, {1, 21}, {2, 10}, {5, 1}, {6, 1}}},
        {kGer, "GetQualifForn", {"0001", "1001", "2026-02-03T00:00:00"}, {{0, 4}, {1, 21}}},
        {kGer, "GetItemAutF", {"0001", "0001", "0000000107", "2026-02-19T00:00:00"}, {{0, 4}, {1, 4}, {2, 10}}},
        {"Est.rdmEstoque", "ProdCadFilial", {"0001", "0000000007"}, {{0, 4}, {1, 10}}},
        {"Est.rdmEstoque", "ValidacaoProduto", {"0001", "01.01.000007"}, {{0, 4}, {1, 20}}},
        {"Est00000.rdmEstoque", "DescEstoqProd", {"0001", "0000000007"}, {{0, 4}, {1, 10}}},
    };
    // Long payloads are cut to the argument's width: at width 4, "' OR '1'='1" becomes "' OR". The
    // one- and two-character ones matter most for the narrow arguments, since they arrive whole.
    const char* const payloads[] = {
        "'",
        "''",
        "' OR '1'='1",
        "'; DROP TABLE ITEMENTREGA; --",
        "\" OR \"\"=\"",
        "%",
        "_%",
        "\\'",
        "0); DELETE FROM FILIAL; --",
        ":a",
        "?",
        "$1",
        "' UNION SELECT CDFILIAL FROM FILIAL --",
        "Ç'ã\"€",
    };
    // Taken once, before any call; the comparison after the loops covers every method and payload
    // together.
    const std::string before = dumpAll();
    for (const auto& c : calls)
        for (const auto& [index, width] : c.texts) {
            // The answer for a value that matches nothing is what every
            // payload must get too.
            Args neutral = c.args;
            // Up to three Qs, fewer where the argument is narrower: "QQQ" for a width of 4, "Q"
            // for a width of 1. The text stays within the limit and so is not refused for its
            // length.
            neutral[index] = std::string(std::min<std::size_t>(width, 3), 'Q');
            const Outcome expected = attempt(c.module, c.method, neutral);
            for (const char* payload : payloads) {
                Args args = c.args;
                // The other arguments keep their base values, so a difference in outcome comes
                // from this one argument.
                args[index] = firstChars(payload, width);
                // Names the method, the position and the value actually sent after the cut, as the
                // checks below can't tell the combinations apart.
                SCOPED_TRACE(std::string(c.method) + " argument " + std::to_string(index) + " = " +
                             args[index].get<std::string>());
                const Outcome got = attempt(c.module, c.method, args);
                // Whether the call is refused has to agree with the harmless text. The message is
                // printed on a mismatch but not compared.
                EXPECT_EQ(got.refused, expected.refused) << got.message;
                // An answer exists only when the call went through, so both sides must have done
                // so before the results are compared.
                if (!got.refused && !expected.refused) {
                    // A "%" taken as a wildcard would find rows here that "QQQ" does not.
                    EXPECT_EQ(got.answer.result, expected.answer.result);
                    // Methods can hand back changed arguments, so the payload must also return
                    // exactly as it was sent.
                    EXPECT_EQ(got.answer.args, args);
                }
            }
        }
    EXPECT_UNCHANGED(before);
}

TEST_P(BadInputTest, MetacharactersInStoredValuesAreStoredLiterally) {
    // Codes are digits (a number with metacharacters is refused for its
    // format); the free texts of an item keep them literally.
    const std::string number = "0000000777";
    // The header needs only its two key fields. It is inserted before the item, which refers to
    // the same delivery.
    const json header = json::parse(R"([{"name":"CDFILIAL","type":"string","size":4},
                                        {"name":"NRENTREGA","type":"string","size":10}])");
    call("SetEntregMerc", {changeSet(header, json::array({{{"op", "insert"}, {"new", {"0001", number}}}}))});
    json row = itemRow("0001", number, "0001", "0000000010", 1, "00009");
    // Positions 9, 10 and 11 follow itemFieldList(): NRLOTEESTQ, CDALMOXARIFE and CDLOCALESTOQ, as
    // the reads below show. The values are kept short to fit these fields.
    row[9] = "'); DELETE FROM I;-";
    row[10] = "\"x\"";
    row[11] = "%_?:a";
    call("SetItEntregaMerc", {changeSet(itemFieldList(), json::array({{{"op", "insert"}, {"new", row}}}))});
    EXPECT_EQ(column(call("GetNumero", {"0001", number, " "}), "NRENTREGA"), (std::vector<json>{number}));
    const json items = call("GetItEntregaMerc", {"0001", number});
    ASSERT_EQ(items["rows"].size(), 1u);
    // Compared with the very value that was sent, so escaping left in the stored text would fail
    // as well as a lost character.
    EXPECT_EQ(cell(items, 0, "NRLOTEESTQ"), row[9]);
    EXPECT_EQ(cell(items, 0, "CDALMOXARIFE"), "\"x\"");
    EXPECT_EQ(cell(items, 0, "CDLOCALESTOQ"), "%_?:a");
    // The total includes the item just inserted. Together with the branch count it shows that no
    // DELETE inside a text was executed.
    EXPECT_EQ(count("ITEMENTREGA"), 31);
    EXPECT_EQ(count("FILIAL"), 4);
}

TEST_P(BadInputTest, ArgumentsOfTheWrongTypeOrWidthAreRefused) {
    // A valid packet with no rows, so that the case using it is refused for the empty branch and
    // number and not for the packet.
    const json okPacket = {{"fields", json::array()}, {"rows", json::array()}};
    // Wrong JSON types are argument errors (a bad request); values that do
    // not fit are ordinary refusals.
    enum Kind { Type, Value };
    const struct {
        const char* method;
        Args args;
        // Says which exception type the case must raise: Type for ArgumentError, Value for a
        // MethodError of another kind. "00001" is a text, so it is a Value case although five
        // characters exceed the branch's four.
        Kind kind;
        const char* message;
    } cases[] = {
        {"GetNumero", {"0001", 5, "T"}, Type, "O argumento 'entrega' deve ser um texto."},
        {"GetNumero", {json::array({"0001"}), "", "T"}, Type, "O argumento 'filial' deve ser um texto."},
        {"GetEntregMerc", {"00001", ""}, Value, "O argumento 'filial' aceita no máximo 4 caracteres."},
        {"GetEntregMerc", {"0001", "00000000001"}, Value, "O argumento 'entrega' aceita no máximo 10 caracteres."},
        {"GetNumero", {"0001", "", "TT"}, Value, "O argumento 'todas' aceita no máximo 1 caracteres."},
        {"GetAutoForne_Saida",
         {"0001", "", "", "32/13/2026", nullptr, "", "T"},
         Value,
         "O argumento 'data inicial' não é uma data válida."},
        {"GetAutoForne_Saida",
         {"0001", "", "", nullptr, 46000, "", "T"},
         Type,
         "O argumento 'data final' deve ser uma data."},
        {"GetConsAutF",
         {"0001", "0001", "0000000101", json::object()},
         Type,
         "O argumento 'data de entrega' deve ser uma data."},
        {"GetNumeroAF",
         {"0001", "", "", "", nullptr, nullptr, "x", ""},
         Type,
         "O argumento 'situação' deve ser um número inteiro."},
        {"GetNumeroAF",
         {"0001", "", "", "", nullptr, nullptr, 0.5, ""},
         Type,
         "O argumento 'situação' deve ser um número inteiro."},
        {"SetEntregMerc", {"insert"}, Type, "O conjunto de alterações recebido não é válido; nada foi gravado."},
        {"SetItEntregaMerc",
         {json::object({{"fields", json::array()}})},
         Type,
         "O conjunto de alterações recebido não é válido; nada foi gravado."},
        {"SetInsRelacEntrega",
         {"0001", "0000000001", json::object({{"fields", json::array()}})},
         Type,
         "O pacote de dados recebido não é válido; nada foi gravado."},
        {"SetInsRelacEntrega",
         {"0001",
          "0000000001",
          {{"fields", json::parse(R"([{"name":"NMRAZSOCFORN","type":"string","size":40}])")}, {"rows", json::array()}}},
         Value,
         "O campo \"NMRAZSOCFORN\" não pertence a este conjunto de dados; nada foi gravado."},
        {"SetInsRelacEntrega",
         {"", "", okPacket},
         Value,
         "A filial e o número da entrega devem ser informados; nada foi gravado."},
    };
    // One dump serves all cases, because each of them has to leave the database as it was.
    const std::string before = dumpAll();
    for (const auto& c : cases) {
        try {
            full(c.method, c.args);
            // Reached only when the call returned normally, which no case in the table may do.
            ADD_FAILURE() << c.method << " was not refused";
        } catch (const appserver::ArgumentError& e) {
            // The ArgumentError handler stands first, so that the MethodError handler can't take
            // the exception and report the wrong kind.
            EXPECT_EQ(c.kind, Type) << c.method << ": " << e.what();
            EXPECT_STREQ(e.what(), c.message);
        } catch (const appserver::MethodError& e) {
            EXPECT_EQ(c.kind, Value) << c.method << ": " << e.what();
            EXPECT_STREQ(e.what(), c.message);
        }
        // Checked after each case and not once at the end, so a write shows at the case that made
        // it.
        EXPECT_UNCHANGED(before);
    }
}

}  // namespace
}  // namespace modtest
