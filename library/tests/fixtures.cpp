#include "fixtures.hpp"

#include <sstream>
#include <vector>

namespace library_test {
namespace {

std::string collapse(const std::string& sql) {
  std::string out;
  bool space = false;
  for (char c : sql) {
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      space = !out.empty();
      continue;
    }
    if (space) out.push_back(' ');
    space = false;
    out.push_back(c);
  }
  return out;
}

}  // namespace

std::string schema_dump(SQLite::Database& db) {
  std::ostringstream out;
  std::vector<std::string> tables;
  {
    SQLite::Statement master(db, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name");
    while (master.executeStep()) {
      const auto type = master.getColumn(0).getString();
      const auto name = master.getColumn(1).getString();
      out << type << " " << name << " on " << master.getColumn(2).getString() << "\n  "
          << (master.getColumn(3).isNull() ? "<no sql>" : collapse(master.getColumn(3).getString())) << "\n";
      if (type == "table") tables.push_back(name);
    }
  }
  for (const auto& table : tables) {
    out << "columns " << table << "\n";
    SQLite::Statement info(db, "SELECT cid, name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1)");
    info.bind(1, table);
    while (info.executeStep()) {
      out << "  " << info.getColumn(0).getInt() << " " << info.getColumn(1).getString() << " "
          << info.getColumn(2).getString() << " notnull=" << info.getColumn(3).getInt()
          << " default=" << (info.getColumn(4).isNull() ? "<none>" : info.getColumn(4).getString())
          << " pk=" << info.getColumn(5).getInt() << "\n";
    }
  }
  return out.str();
}

}  // namespace library_test
