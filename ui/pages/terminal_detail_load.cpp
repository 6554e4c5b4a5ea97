// Filling the detail page's copy of a terminal from the terminal database.
#include <sqlite3.h>

#include <string_view>

#include "platform/text.h"
#include "store/terminal_db.h"
#include "ui/pages/terminal_detail_page.h"

namespace {

// The columns of a result table by name (the first row holds the names).
class TableColumns {
 public:
  TableColumns(char** table, int columns) : table_(table), columns_(columns) {}
  std::string_view cell(int row, std::string_view name) const {
    for (int c = 0; c < columns_; ++c) {
      const char* header = table_[c];
      if (header != nullptr && name == header) {
        const char* value = table_[(row + 1) * columns_ + c];
        return value != nullptr ? std::string_view(value) : std::string_view();
      }
    }
    return {};
  }

 private:
  char** table_;
  int columns_;
};

}  // namespace

bool CDetailDlg::LoadDevice(const ST_TerminalInfo& terminal) {
  ST_TerminalInfo& record = m_terminal;
  record = ST_TerminalInfo{};
  char model[64] = {}, alias[64] = {}, status[64] = {}, communication[64] = {}, peripheral[64] = {}, time[64] = {};
  CTerminalDB::GetInstance()->GetDiscoverTerminalInfoFromSN(terminal.sn, model, alias, status, communication,
                                                            peripheral, time);
  tb::CopyUtf8Text(record.model, sizeof record.model, tb::FieldView(model));
  tb::CopyUtf8Text(record.alias, sizeof record.alias, tb::FieldView(alias));
  tb::CopyText(record.isCommunicationDevice, tb::FieldView(communication));
  tb::CopyText(record.isPeripheral, tb::FieldView(peripheral));

  record.commType = terminal.commType;
  tb::CopyText(record.sn, tb::FieldView(terminal.sn));
  tb::CopyText(record.serialPort, tb::FieldView(terminal.serialPort));
  tb::CopyText(record.address, tb::FieldView(terminal.address));
  tb::CopyText(record.parameter, tb::FieldView(terminal.parameter));
  tb::CopyText(record.isP2p, tb::FieldView(terminal.isP2p));
  tb::CopyText(record.msgType, tb::FieldView(terminal.msgType));
  tb::CopyText(record.authTypes, tb::FieldView(terminal.authTypes));
  tb::CopyText(record.code, tb::FieldView(terminal.code));
  tb::CopyText(record.message, tb::FieldView(terminal.message));
  tb::CopyText(record.authStatus, tb::FieldView(terminal.authStatus));
  tb::CopyText(record.time, tb::FieldView(terminal.time));
  tb::CopyText(record.requireResponse, tb::FieldView(terminal.requireResponse));

  char** table = nullptr;
  int rows = 0, columns = 0;
  if (CTerminalDB::GetInstance()->SelectTerminalServiceFromSN(terminal.sn, &table, &rows, &columns) == 0 &&
      table != nullptr) {
    const TableColumns cells(table, columns);
    for (int r = 0; r < rows; ++r) {
      if (cells.cell(r, "sn").empty()) continue;
      ST_ServiceEntry service{};
      tb::CopyText(service.sn, cells.cell(r, "sn"));
      tb::CopyText(service.serviceId, cells.cell(r, "serviceId"));
      tb::CopyText(service.packageName, cells.cell(r, "packageName"));
      tb::CopyUtf8Text(service.serviceName, sizeof service.serviceName, cells.cell(r, "serviceName"));
      tb::CopyText(service.serviceType, cells.cell(r, "serviceType"));
      tb::CopyUtf8Text(service.serviceTypeName, sizeof service.serviceTypeName, cells.cell(r, "serviceTypeName"));
      record.services.push_back(service);
    }
  }
  sqlite3_free_table(table);
  return true;
}
