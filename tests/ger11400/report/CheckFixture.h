// Deliveries made to measure for the consistency check, deletion and the
// report: a branch of their own ("0009", without a general tolerance), one AF
// per delivery that schedules what each line asks for, and the items written
// straight into the server's database before the screen opens them.
#pragma once

#include "Fixture.h"

#include <optional>
#include <string>
#include <vector>

namespace check_test {

inline constexpr const char* kBranch = "0009";

// One product and brand of a delivery.
struct Line {
    std::string product;              // CDPRODUTO
    std::string brand;                // CDMARCA
    std::vector<double> delivered;    // one item per quantity
    std::optional<double> scheduled;  // in the delivery's AF; none: not in any AF
    std::optional<double> tolerance;  // the product's own tolerance; none: no row
};

class CheckTest : public receipt_test::ReceiptTest {
protected:
    void SetUp() override;

    // Delivery `number` of branch 0009 with the lines' items (status empty),
    // in line order, related to an AF of its own.
    void Seed(const std::string& number, const std::vector<Line>& lines);
    // Opens a delivery of branch 0009 on the screen.
    void Open(const std::string& number);

    // The error-or-warning setting of the check; none: no setting row.
    void Setting(const std::optional<std::string>& value);
    // Item statuses of a delivery as the server holds them, by sequence.
    std::vector<std::string> Stored(const std::string& number, const std::string& branch = kBranch);
    // Item statuses on the screen, in grid order.
    std::vector<std::string> Shown();
    // Items and header rows of a delivery on the server.
    int StoredItems(const std::string& number, const std::string& branch = kBranch);
    bool HeaderStored(const std::string& number, const std::string& branch = kBranch);

    // The check's button; `answer` (when given) is pressed in its dialog.
    void RunCheck(const std::optional<std::string>& answer = std::nullopt);
    // The delete button, its confirmation answered.
    void DeleteCurrent(const std::string& answer = "Sim");
};

}  // namespace check_test
