#pragma once

// "Transformationen…": composes a list of transformation steps, keeps step lists as named
// profiles, previews the steps on a bounded sample and runs them over the whole document
// on the operation queue. The result replaces the document as one undo step, or opens in a
// new unsaved tab. Closing cancels a run at its next check.

#include "interface/core/pipeline/pipeline.h"
#include "interface/editor/ui/overlaypanel.h"
#include "interface/workspace/transform/model/pipelineplan.h"
#include "interface/workspace/transform/transformsource.h"

#include <atomic>
#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace voxtrel::editor {
class Preferences;
} // namespace voxtrel::editor

namespace voxtrel::window {
class AppView;
} // namespace voxtrel::window

namespace voxtrel::workspace {

class PipelineDialog : public editor::OverlayPanel {
    Q_OBJECT
public:
    PipelineDialog(window::AppView* view, editor::Preferences* preferences);

    // Opens over the document shown (only with a document and no operation running).
    void open();
    const std::vector<core::PipelineStep>& steps() const { return m_steps; }
    bool isRunning() const { return m_running; }

Q_SIGNALS:
    // A run ended: previewed, applied, opened in a new tab, failed or cancelled.
    void runFinished();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    enum class Mode { Preview, Apply, NewTab };
    void renderTexts();
    void renderProfiles(int chosen);
    void renderSteps();
    QWidget* stepRow(size_t index);
    void edited();
    void setStatus(const QString& text, bool error = false);
    void chooseProfile(int index);
    void saveProfile();
    void deleteProfile();
    void run(Mode mode);
    void finishRun(Mode mode, core::Result<core::Value> result, const std::string& previewText);
    void setBusy(bool busy);

    window::AppView* m_view;
    editor::Preferences* m_preferences;
    TransformSource m_source;
    std::vector<core::PipelineProfile> m_profiles;
    std::vector<core::PipelineStep> m_steps;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    bool m_running = false;
    std::vector<std::pair<QWidget*, bool>> m_remembered; // controls disabled during a run

    QLabel* m_intro;
    QComboBox* m_profileList;
    QLineEdit* m_profileName;
    QPushButton* m_saveProfile;
    QPushButton* m_deleteProfile;
    QLabel* m_status;
    QWidget* m_stepArea;
    QVBoxLayout* m_stepLayout;
    QPushButton* m_addStep;
    QPlainTextEdit* m_preview;
    QPushButton* m_cancelButton;
    QPushButton* m_previewButton;
    QPushButton* m_apply;
    QPushButton* m_newTab;
    core::Value m_runSteps; // the steps of the run in progress, as the journal names them
};

} // namespace voxtrel::workspace
