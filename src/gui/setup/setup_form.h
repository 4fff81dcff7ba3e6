// TRsSetupForm, the modal page setup dialog: printer, paper, source,
// orientation, scale, page range, copies and offsets of one report on its
// first tab, the report's columns and sort order on its second. It works on
// the process-wide printer device directly: a paper, source, orientation or
// printer chosen here is the device's at once.
#pragma once

#include <QDialog>
#include <memory>
#include <optional>
#include <string>

#include "config/print_config.h"
#include "settings/printer_settings.h"

class QLineEdit;

namespace qrp::gui::setup {

class TRsColumnsTab;

class TRsSetupForm : public QDialog {
    Q_OBJECT
  public:
    explicit TRsSetupForm(QWidget *parent = nullptr);
    ~TRsSetupForm() override;

    // The working record becomes record, the device takes its printer,
    // paper, source and orientation, and the controls show them.
    void LoadSettings(const config::TPrintConfig &record, int page_count);

    // A position report prints on its own paper at 100 %, every page, one
    // copy: those controls are set so and locked. True when it applied.
    bool LockForPositionReport(const std::string &config_file);
    // A template report fixes its orientation: the buttons are locked.
    bool LockForModelReport(const std::string &config_file);

    // Fills the columns tab; the tab is hidden when the configuration has
    // no columns.
    bool LoadColumns(const std::string &config_file);

    // 0 the general tab; 1 the columns tab when it is shown.
    void OpenOnTab(int first_tab);

    // Confirming: the controls go into the working record.
    void CopyControlsToRecord();
    const config::TPrintConfig &WorkingRecord() const { return record_; }
    config::TPrintConfig &WorkingRecord() { return record_; }

    std::optional<settings::SortSelection> SortSelection() const;
    bool SaveColumns(const std::string &config_file, std::string &msg) const;
    TRsColumnsTab &ColumnsTab();

  private slots:
    void Btn_PrintSetupClick();
    void cmb_papersSelect(int index);
    void cmb_binsSelect(int index);
    void rb_portraitClick();
    void rb_AutoScaleClick();
    void rb_RangeAllClick();
    void edt_scaleExit();
    void edt_copiesExit();
    void edt_OffsetYExit(QLineEdit *box);
    void edt_PageFromExit(QLineEdit *box);
    void pgMainChanging(int to_index);
    void Btn_OKClick();

  private:
    struct Controls;

    void BuildGeneralTab(QWidget *page);
    void BuildButtons();
    void InitDevice();
    void ShowDeviceSettings();
    // The box that holds the focus applies its exit rule now (OK pressed
    // with the keyboard leaves no box first).
    void ExitFocusedBox();

    std::unique_ptr<Controls> ui_;
    config::TPrintConfig record_;
    int page_count_ = 0;
    int shown_tab_ = 0;
};

}  // namespace qrp::gui::setup
