#include "ui/ProgramWindows.h"

#include "ui/CropAreaDialog.h"
#include "ui/FolderBrowserDialog.h"
#include "ui/OutputOptionsDialog.h"
#include "ui/PageSelectionDialog.h"

namespace leafcutter::ui {

TProgramWindows::TProgramWindows(TSettingsStore& store, IMessageBoxes& messages, app::IJobRunner& runner,
                                 TFileIntake intake)
    : Window(store, messages) {
  Choosepages = new TFrmChoosepages(store, messages, &Window);
  new TFrmOptions(&Window);  // the crop-area dialog: created, never shown
  Options = new TFrmNewOptions(store, messages, &Window);
  Browse = new TFormBrowse(&Window);
  Window.AttachDialogs(Choosepages, Options, Browse);
  View = std::make_unique<TDazUrazazView>(Window, messages, runner, std::move(intake));
}

TProgramWindows::~TProgramWindows() { View.reset(); }

}  // namespace leafcutter::ui
