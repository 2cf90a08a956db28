// The report definition reader: a full definition, every kind of malformed
// one (with the line named), the listing of a report code's files in the
// report directory, and the copy under a new title.
#include "host/report/ReportDefinition.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using host::EReportDefinition;
using host::ParseReportDefinition;
using host::TReportAlign;
using host::TReportKind;
using host::TReportTotal;

// Holds the traps the reader has to get past: a leading comment line, a parameter used twice, one
// without a [param] section, and an SQL comment with a semicolon and a quoted ":P_TEXTO" in it.
// The MSSQL text uses just one of the parameters, so the names must depend on the dialect.
const std::string kFull = R"(# Consistency of a delivery
[report]
title = Consistência de AF X Entrega
orientation = landscape

[param]
name = P_CDFILIAL
label = Filial

[sql]
SELECT I.CDPRODUTO, SUM(I.QTENTRMERC) AS QTENTRMERC
FROM ITEMENTREGA I
WHERE I.CDFILIAL = :P_CDFILIAL AND I.NRENTREGA = :P_NRENTREGA
  AND (:P_CDFILIAL <> '') -- again; ':P_TEXTO' is not one
GROUP BY I.CDPRODUTO;

[sql mssql]
SELECT TOP 100 CDPRODUTO, QTENTRMERC FROM ITEMENTREGA WHERE NRENTREGA = :P_NRENTREGA

[column]
field = CDPRODUTO
title = Produto
width = 30

[column]
field = QTENTRMERC
title = Quantidade
width = 25
format = #,##0.000
total = sum
align = right
kind = number
)";

TEST(ReportDefinitionTest, ReadsAFullDefinition) {
    const host::TReportDefinition d = ParseReportDefinition(kFull);
    EXPECT_EQ(d.title, "Consistência de AF X Entrega");
    EXPECT_TRUE(d.landscape);
    // Landscape gives 277, where the portrait limit in the malformed cases below is 190 mm.
    EXPECT_EQ(d.PrintableWidth(), 277);
    // Each name appears once, in order of first use, although P_CDFILIAL occurs twice. P_TEXTO
    // stands in a comment and is left out.
    EXPECT_EQ(d.ParamNames(data::TDialect::Generic), (std::vector<std::string>{"P_CDFILIAL", "P_NRENTREGA"}));
    EXPECT_EQ(d.ParamNames(data::TDialect::MSSQL), std::vector<std::string>{"P_NRENTREGA"});
    EXPECT_EQ(d.SqlFor(data::TDialect::Oracle), d.sql[0]);  // no Oracle text: the generic one
    EXPECT_TRUE(d.sql[0].starts_with("SELECT I.CDPRODUTO"));
    // The closing semicolon stays in the text; it does not count as a second statement.
    EXPECT_TRUE(d.sql[0].ends_with("GROUP BY I.CDPRODUTO;"));
    EXPECT_EQ(d.LabelOf("p_cdfilial"), "Filial");
    // A parameter without a [param] section is labelled with its own name.
    EXPECT_EQ(d.LabelOf("P_NRENTREGA"), "P_NRENTREGA");
    ASSERT_EQ(d.columns.size(), 2u);
    EXPECT_EQ(d.columns[0].title, "Produto");
    // An alignment that was not given stays unset rather than taking a default value here.
    EXPECT_FALSE(d.columns[0].align.has_value());
    EXPECT_EQ(d.columns[0].total, TReportTotal::None);
    EXPECT_EQ(d.columns[1].format, "#,##0.000");
    EXPECT_EQ(d.columns[1].total, TReportTotal::Sum);
    EXPECT_EQ(d.columns[1].align, TReportAlign::Right);
    EXPECT_EQ(d.columns[1].kind, TReportKind::Number);

    // Windows line ends and a byte-order mark read the same.
    std::string crlf = "\xEF\xBB\xBF";
    // Equal SQL below means the carriage returns are gone from the query as well as from the keys.
    for (char c : kFull) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(ParseReportDefinition(crlf).sql[0], d.sql[0]);
}

TEST(ReportDefinitionTest, RejectsMalformedDefinitionsNamingTheLine) {
    const std::string head = "[report]\ntitle = T\n[sql]\nSELECT A FROM T\n";
    const std::string column = "[column]\nfield = A\n";
    struct Case {
        std::string text;
        // 0 stands for a fault of the whole text, where no line can be named.
        int line;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"", 0, "falta a seção [report]"},
        {"title = T\n", 1, "texto fora de uma seção"},
        {head + column + "[colunm]\n", 7, "seção desconhecida '[colunm]'"},
        {head + column + "width 10\n", 7, "esperava 'chave = valor'"},
        {head + column + "colour = red\n", 7, "chave desconhecida 'colour' na seção [column]"},
        {head + column + "FIELD = B\n", 7, "chave 'field' repetida"},
        {head + "[report]\n" + column, 5, "seção [report] repetida"},
        {"[report]\ntitle =\n", 2, "o título está vazio"},
        {"[report]\norientation = sideways\n", 2, "orientação 'sideways' desconhecida"},
        {"[report]\ntitle = T\n" + column, 0, "falta a seção [sql]"},
        {head, 0, "o relatório não tem colunas"},
        {head + "[column]\ntitle = A\n", 5, "coluna sem 'field'"},
        {head + "[column]\nfield = A;DROP\n", 6, "nome de campo inválido"},
        {head + column + "width = 0\n", 7, "largura '0' inválida"},
        {head + column + "width = 12mm\n", 7, "largura '12mm' inválida"},
        {head + column + "width = 150\n" + column + "width = 41\n", 8,
         "as colunas passam da largura da página (190 mm)"},
        {head + column + "align = justify\n", 7, "alinhamento 'justify' desconhecido"},
        {head + column + "total = avg\n", 7, "total 'avg' desconhecido"},
        {head + column + "kind = text\ntotal = sum\n", 5, "só colunas de números têm soma"},
        {head + "[param]\nname = P_X\n" + column, 5, "parâmetro 'P_X' sem 'label'"},
        {head + "[param]\nname = P X\n", 6, "nome de parâmetro inválido"},
        {"[report]\ntitle = T\n[sql]\nDELETE FROM T\n" + column, 3, "a consulta deve ser uma instrução SELECT"},
        {"[report]\ntitle = T\n[sql]\nSELECT 1; DROP TABLE T\n" + column, 3, "a consulta deve ser uma única instrução"},
        {"[report]\ntitle = T\n[sql]\nSELECT 'a;\n" + column, 3, "aspas não fechadas"},
        {"[report]\ntitle = T\n[sql]\n/* SELECT\n" + column, 3, "comentário não fechado"},
        {"[report]\ntitle = T\n[sql]\n\n" + column, 3, "a seção [sql] está vazia"},
        {head + "[sql oracle]\nSELECT 1\n[sql oracle]\nSELECT 2\n" + column, 7, "seção [sql oracle] repetida"},
        {head + column + "title = \xC3\x28\n", 7, "o texto não está em UTF-8"},
        {head + column + std::string("title = a\0b\n", 12), 7, "caractere nulo no texto"},
        {head + column + "title = " + std::string(host::kMaxReportFileSize, 'x') + "\n", 0, "o arquivo passa de 1 MiB"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].says);
        try {
            ParseReportDefinition(cases[i].text);
            // Reached only when the parser did not throw.
            ADD_FAILURE() << "accepted";
        } catch (const EReportDefinition& e) {
            EXPECT_EQ(e.line(), cases[i].line);
            const std::string message = e.what();
            EXPECT_NE(message.find(cases[i].says), std::string::npos) << message;
            EXPECT_TRUE(message.starts_with("Definição de relatório inválida")) << message;
            if (cases[i].line > 0) {
                EXPECT_NE(message.find("(linha " + std::to_string(cases[i].line) + ")"), std::string::npos);
            }
        }
    }
}

// Binary mode keeps the line ends as given. The temporary stream is closed at the end of the
// statement, so the file is complete before the next line reads it.
void Write(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// A file belongs to a code when its name is the code itself or the code, an underscore and more,
// with extension .rep, both in any letter case. "GER1140" shares the first letters and is still
// another code.
TEST(ReportDefinitionTest, ListsOnlyTheCodesOwnFilesOfTheDirectory) {
    test_support::TempDir dir("gr-reports");
    const std::string good = "[report]\ntitle = Um\n[sql]\nSELECT A FROM T\n[column]\nfield = A\n";
    Write(dir / "GER114.rep", good);
    Write(dir / "ger114_resumo.REP", "[report]\ntitle = Resumo\n[sql]\nSELECT A FROM T\n[column]\nfield = A\n");
    // A section without a title or query: the file must be listed all the same, with its error.
    Write(dir / "GER114_quebrado.rep", "[report]\n");
    Write(dir / "GER1140.rep", good);   // another code
    Write(dir / "GER115_1.rep", good);  // another code
    Write(dir / "GER114_1.txt", good);  // not a definition
    // Fits by name, but is a directory.
    std::filesystem::create_directory(dir / "GER114_pasta.rep");
    test_support::TempDir outside("gr-outside");
    Write(outside / "GER114_fora.rep", good);
    // Fits by name and leads to a good definition, but the file itself lies outside the directory.
    std::filesystem::create_symlink(outside / "GER114_fora.rep", dir / "GER114_link.rep");

    const auto found = host::FindReports(dir.path(), "GER114");
    std::vector<std::string> names, titles;
    for (const auto& e : found) {
        names.push_back(e.name);
        titles.push_back(e.title);
    }
    // Sorted by name: the broken file was written after the summary and comes before it.
    EXPECT_EQ(names, (std::vector<std::string>{"GER114", "GER114_quebrado", "ger114_resumo"}));
    // A definition that cannot be read shows its file name in place of a title.
    EXPECT_EQ(titles, (std::vector<std::string>{"Um", "GER114_quebrado", "Resumo"}));
    EXPECT_TRUE(found[0].error.empty());
    EXPECT_NE(found[1].error.find("'GER114_quebrado.rep' inválida"), std::string::npos) << found[1].error;
    // A missing directory gives an empty list instead of an exception, and an empty code matches
    // no file at all.
    EXPECT_TRUE(host::FindReports(dir / "missing", "GER114").empty());
    EXPECT_TRUE(host::FindReports(dir.path(), "").empty());
}

TEST(ReportDefinitionTest, CopiesUnderANewTitle) {
    // The outer blanks go and the line break becomes a blank. Left in, it would split the title
    // and leave "nova" on a line of its own in the definition.
    const std::string copy = host::WithTitle(kFull, "  Cópia\nnova  ");
    const host::TReportDefinition d = ParseReportDefinition(copy);
    EXPECT_EQ(d.title, "Cópia nova");
    EXPECT_EQ(d.sql, ParseReportDefinition(kFull).sql);
    // A title this long is refused before any copy is handed back.
    EXPECT_THROW(host::WithTitle(kFull, std::string(300, 'x')), EReportDefinition);
}

// Headers are found as the reader finds them: whatever their spelling, and
// never inside a query, where an indented "[report]" is a line of SQL.
TEST(ReportDefinitionTest, CopyFindsTheReportSectionAsTheReaderDoes) {
    struct Case {
        const char* name;
        std::string text;
    };
    // Follows a [report] header, so each case varies just the header in front of it; the last case
    // needs its own order of sections.
    const std::string body = "title = Antes\n[sql]\nSELECT A FROM T\n[column]\nfield = A\n";
    // In the last case the query comes first, and its indented "[report]" and "title = x" are SQL.
    // The section to change is the later one, with "Depois". The same indentation outside a query,
    // as in the third case, does make a header.
    const Case cases[] = {
        {"byte-order mark", "\xEF\xBB\xBF[report]\n" + body},
        {"other case and blanks", "[ Report ]\n" + body},
        {"indented header", "  [report]  \n" + body},
        {"blanks inside", "[\treport  ]\r\n" + body},
        {"indented header in the query",
         "[sql]\nSELECT A FROM T\n  [report]\ntitle = x\n[report]\ntitle = Depois\n[column]\nfield = A\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Parsing the input first shows that the reader accepts it, and gives the query for the
        // comparison.
        const host::TReportDefinition before = ParseReportDefinition(c.text);
        const std::string copy = host::WithTitle(c.text, "Cópia");
        // The copy starts with text even when the original had a mark.
        EXPECT_FALSE(copy.starts_with("\xEF\xBB\xBF"));
        const host::TReportDefinition after = ParseReportDefinition(copy);
        EXPECT_EQ(after.title, "Cópia");
        // A title written into the wrong place, such as the query's "title = x", would change the
        // SQL.
        EXPECT_EQ(after.sql, before.sql);
    }
}

}  // namespace
