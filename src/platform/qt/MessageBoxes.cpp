/*
 * Puts message boxes, file prompts and the program's own dialogs behind static calls that can be
 * answered without opening a window. Each call first tries an installed answerer, then falls back
 * to an automatic result when CV_NO_MESSAGES is on or no QApplication exists, and only then opens
 * a real Qt dialog. The answerers, the file dialog decorator and the record of boxes are
 * process-wide, kept in function-local statics. ScriptedAnswers installs itself as box and file
 * answerer for as long as it lives.
 */
#include "platform/qt/MessageBoxes.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include <cstdlib>
#include <map>

namespace platform::qt {

namespace {

// Returns a reference so the setter can replace the function in place. The static is created on
// first use, which makes it usable even during the start-up of other globals.
BoxAnswerer& Answerer()
{
    static BoxAnswerer answerer;
    return answerer;
}

FileAnswerer& FileAnswererRef()
{
    static FileAnswerer answerer;
    return answerer;
}

DialogAnswerer& DialogAnswererRef()
{
    static DialogAnswerer answerer;
    return answerer;
}

// Grows with each box until ClearShown empties it.
std::vector<BoxRequest>& History()
{
    static std::vector<BoxRequest> shown;
    return shown;
}

QMessageBox::StandardButton ToStandard(Answer a)
{
    switch (a) {
    case Answer::Ok:
        return QMessageBox::Ok;
    case Answer::Cancel:
        return QMessageBox::Cancel;
    case Answer::Yes:
        return QMessageBox::Yes;
    case Answer::No:
        return QMessageBox::No;
    case Answer::Ignore:
        return QMessageBox::Ignore;
    case Answer::Abort:
        return QMessageBox::Abort;
    case Answer::Retry:
        return QMessageBox::Retry;
    case Answer::YesToAll:
        return QMessageBox::YesToAll;
    case Answer::NoToAll:
        return QMessageBox::NoToAll;
    // Closed stands for no button at all, so it has no counterpart to add to a box.
    case Answer::Closed:
        return QMessageBox::NoButton;
    }
    return QMessageBox::NoButton;
}

Answer FromStandard(int button)
{
    static const std::map<int, Answer> map = {
        {QMessageBox::Ok, Answer::Ok},           {QMessageBox::Cancel, Answer::Cancel},
        {QMessageBox::Yes, Answer::Yes},         {QMessageBox::No, Answer::No},
        {QMessageBox::Ignore, Answer::Ignore},   {QMessageBox::Abort, Answer::Abort},
        {QMessageBox::Retry, Answer::Retry},     {QMessageBox::YesToAll, Answer::YesToAll},
        {QMessageBox::NoToAll, Answer::NoToAll},
    };
    auto it = map.find(button);
    // A result that matches no listed button is reported as Closed, so callers always get a value
    // of Answer.
    return it == map.end() ? Answer::Closed : it->second;
}

QMessageBox::Icon IconOf(BoxKind kind)
{
    switch (kind) {
    case BoxKind::Information:
        return QMessageBox::Information;
    case BoxKind::Warning:
        return QMessageBox::Warning;
    case BoxKind::Error:
        return QMessageBox::Critical;
    case BoxKind::Confirmation:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

FileDialogDecorator& Decorator()
{
    static FileDialogDecorator decorator;
    return decorator;
}

// "Name|*.a;*.b|Other|*.c" as the Qt filter "Name (*.a *.b);;Other (*.c)".
QString FilterOf(const QString& filter)
{
    return QtNameFilters(filter).join(";;");
}

} // namespace

QStringList QtNameFilters(const QString& filter)
{
    // Without a bar the text is passed on whole as a single entry, which lets callers give a
    // filter already in Qt's form.
    if (!filter.contains('|')) return {filter};
    const QStringList parts = filter.split('|');
    QStringList out;
    // Takes name and patterns two at a time; a last name without patterns is dropped, so "A|*.a|B"
    // gives just "A (*.a)".
    for (int i = 0; i + 1 < parts.size(); i += 2)
        out << parts[i].trimmed() + " (" + QString(parts[i + 1]).replace(';', ' ') + ")";
    return out;
}

bool MessageBoxes::Automatic()
{
    const char* v = std::getenv("CV_NO_MESSAGES");
    // Unset, empty and exactly "0" mean off, and other values, even "no", mean on. It is read at
    // each call, so a change during the run takes effect.
    return v && *v && std::string(v) != "0";
}

Answer MessageBoxes::Show(const BoxRequest& request)
{
    // Recorded before anything answers, so an answerer that looks at Shown finds its own request
    // last.
    History().push_back(request);
    if (Answerer()) return Answerer()(request);
    // The cast fails when there is no application object or just a QCoreApplication, and widgets
    // cannot be created then.
    if (Automatic() || !qobject_cast<QApplication*>(QCoreApplication::instance())) {
        std::fprintf(stderr, "message box: %s\n", request.text.toLocal8Bit().constData());
        // Returned without checking that it is among the request's buttons, so a caller must name
        // a default it can handle.
        return request.defaultAnswer;
    }
    QMessageBox box(IconOf(request.kind),
                    request.caption.isEmpty() ? QStringLiteral("Corvalune2") : request.caption, request.text,
                    QMessageBox::NoButton, QApplication::activeWindow());
    for (Answer a : request.buttons)
        box.addButton(ToStandard(a));
    box.setDefaultButton(ToStandard(request.defaultAnswer));
    return FromStandard(box.exec());
}

Answer MessageBoxes::Info(const QString& text, std::vector<Answer> buttons, Answer defaultAnswer)
{
    // The empty caption makes Show use the program's name as the title.
    return Show({BoxKind::Information, {}, text, std::move(buttons), defaultAnswer});
}

Answer MessageBoxes::Error(const QString& text)
{
    return Show({BoxKind::Error, {}, text, {Answer::Ok}, Answer::Ok});
}

Answer MessageBoxes::Confirm(const QString& text, std::vector<Answer> buttons, Answer defaultAnswer)
{
    return Show({BoxKind::Confirmation, {}, text, std::move(buttons), defaultAnswer});
}

QString MessageBoxes::AskFileName(const FileRequest& request)
{
    // Comes before the test for automatic runs, so scripted file names also work with
    // CV_NO_MESSAGES set.
    if (FileAnswererRef()) return FileAnswererRef()(request);
    if (Automatic() || !qobject_cast<QApplication*>(QCoreApplication::instance())) return {};
    // The folder prompt is Qt's ready-made one: filter, file name and decorator play no part in
    // it.
    if (request.directory)
        return QFileDialog::getExistingDirectory(QApplication::activeWindow(), request.title, request.folder);
    QFileDialog dialog(QApplication::activeWindow(), request.title, request.folder, FilterOf(request.filter));
    // The desktop's own dialog is not built from Qt widgets, so the decorator could not add panes
    // to it.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // AnyFile accepts a name that does not exist yet, which saving needs; ExistingFile insists on
    // a file that is there.
    dialog.setFileMode(request.save || request.anyName ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // A name containing "*" is a pattern and not a file, so it is not preselected.
    if (!request.fileName.isEmpty() && !request.fileName.contains('*')) dialog.selectFile(request.fileName);
    // Done after the options, mode and selection are set, so the decorator sees the dialog as it
    // will be shown.
    DecorateFileDialog(dialog, request);
    if (dialog.exec() != QDialog::Accepted) return {};
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.first();
}

int MessageBoxes::Exec(QDialog& dialog)
{
    if (DialogAnswererRef()) return DialogAnswererRef()(dialog);
    // A box answerer alone is enough to reject the dialog, because a test that answers boxes would
    // otherwise hang in exec waiting for a user.
    if (Answerer() || Automatic() || !qobject_cast<QApplication*>(QCoreApplication::instance())) {
        std::fprintf(stderr, "dialog: %s\n", dialog.windowTitle().toLocal8Bit().constData());
        return QDialog::Rejected;
    }
    return dialog.exec();
}

void MessageBoxes::SetFileDialogDecorator(FileDialogDecorator decorator)
{
    Decorator() = std::move(decorator);
}

void MessageBoxes::DecorateFileDialog(QFileDialog& dialog, const FileRequest& request)
{
    // With no decorator set the dialog stays as it is.
    if (Decorator()) Decorator()(dialog, request);
}

QString MessageBoxes::QtFilter(const QString& filter)
{
    return FilterOf(filter);
}

void MessageBoxes::SetAnswerer(BoxAnswerer answerer)
{
    // Assigning nullptr empties the function, and Show then passes it over.
    Answerer() = std::move(answerer);
}
void MessageBoxes::SetFileAnswerer(FileAnswerer answerer)
{
    FileAnswererRef() = std::move(answerer);
}
void MessageBoxes::SetDialogAnswerer(DialogAnswerer answerer)
{
    DialogAnswererRef() = std::move(answerer);
}
bool MessageBoxes::HasFileAnswerer()
{
    return static_cast<bool>(FileAnswererRef());
}
// Refers to the live record, so references to its elements may become invalid when the next box is
// shown; copy what must be kept.
const std::vector<BoxRequest>& MessageBoxes::Shown()
{
    return History();
}
void MessageBoxes::ClearShown()
{
    History().clear();
}

ScriptedAnswers::ScriptedAnswers(std::vector<Answer> answers) : answers_(std::move(answers))
{
    // Starts with an empty record, so Shown then lists just the boxes raised since this script
    // began.
    MessageBoxes::ClearShown();
    // The function holds a pointer to this object, which is why the class cannot be copied and the
    // destructor must remove it. The list is read at call time, so answers added later with Add
    // still count. With {Yes, No}, the third box gets its own default.
    MessageBoxes::SetAnswerer([this](const BoxRequest& r) {
        return next_ < answers_.size() ? answers_[next_++] : r.defaultAnswer;
    });
    // Files have their own position, independent of the boxes; once they run out, the empty name
    // means the same as a cancelled prompt.
    MessageBoxes::SetFileAnswerer(
        [this](const FileRequest&) { return nextFile_ < files_.size() ? files_[nextFile_++] : QString(); });
}

ScriptedAnswers::~ScriptedAnswers()
{
    // Leaves no answerer behind rather than putting back an earlier one, so scripts should not be
    // nested. The record is kept and can still be read afterwards.
    MessageBoxes::SetAnswerer(nullptr);
    MessageBoxes::SetFileAnswerer(nullptr);
}

} // namespace platform::qt
