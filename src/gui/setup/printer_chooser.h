// The printer button's dialog: a printer of the library's own printer device
// (every printer it lists, the built-in PDF printer included) with that
// printer's papers, sources and the orientation. OK leaves the choice on the
// device; Cancel puts the device back as it was.
#pragma once

#include <QDialog>
#include <memory>

namespace qrp::gui::setup {

class TRsPrinterChooser : public QDialog {
    Q_OBJECT
  public:
    explicit TRsPrinterChooser(QWidget *parent = nullptr);
    ~TRsPrinterChooser() override;

    void accept() override;
    void reject() override;

  private slots:
    void cmb_printersSelect(int index);

  private:
    struct Controls;
    void ShowPrinter();

    std::unique_ptr<Controls> ui_;
};

}  // namespace qrp::gui::setup
