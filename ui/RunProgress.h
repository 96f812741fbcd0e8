// The progress dialog as a long generation run shows it.
#pragma once

#include <cstdint>

#include "ProgressDialog.h"
#include "background_run.h"

namespace lintaro {

class RunProgress : public ProgressDialog {
  Q_OBJECT

 public:
  explicit RunProgress(QWidget* parent = nullptr, RunKind kind = RunKind::kListFile);

  void ShowProgress(std::uint64_t done, std::uint64_t total);
  // The last passwords are composed and the file, if any, is being put in place: too late
  // to cancel.
  void ShowWriting();

  void ShowSteps(std::uint64_t done, std::uint64_t total) override { ShowProgress(done, total); }
  void ShowPastLastStep() override { ShowWriting(); }

 private:
  RunKind kind_;
};

}  // namespace lintaro
