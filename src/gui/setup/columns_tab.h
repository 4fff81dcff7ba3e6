// The "用户列设置" tab of the page setup dialog: which columns of a list or
// account report print, and by which column the rows are sorted.
#pragma once

#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "settings/printer_settings.h"

namespace qrp::gui::setup {

class TRsColumnsTab : public QWidget {
    Q_OBJECT
  public:
    explicit TRsColumnsTab(QWidget *parent = nullptr);
    ~TRsColumnsTab() override;

    // The first sort key of the record the dialog opened with; LoadColumns
    // selects its column in the sort list.
    void SetSortChoice(const std::string &field_name, bool descending);

    // Fills the column list (one item per child of the column band) and the
    // sort list; false, leaving the tab empty, when the configuration has no
    // column band or cannot be read.
    bool LoadColumns(const std::string &config_file);
    bool HasColumns() const;

    // The sort chosen: none for the placeholder, else the first column of
    // that title with the chosen direction.
    std::optional<settings::SortSelection> SortSelection() const;

    // One "1" or "0" per item, in order.
    std::string VisibilityText() const;

    // The check before the dialog may close with OK: false (after telling
    // the user) when the list has items and none of them is checked.
    bool CheckBeforeOk();

    // Writes the choices into the configuration (nothing for an empty list).
    bool SaveColumns(const std::string &config_file, std::string &msg) const;

  private slots:
    void btnSelAllClick();
    void btnUnSelAllClick();
    void ColumnListClick(const QModelIndex &index);

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    struct Controls;
    std::unique_ptr<Controls> ui_;
};

}  // namespace qrp::gui::setup
