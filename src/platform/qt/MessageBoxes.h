#pragma once
// The one way windows show message boxes and ask for files. Tests (and runs with CV_NO_MESSAGES
// set) answer them without a window: each box then takes the default answer its caller states,
// as a routine called with noMessages does, and its text is logged.
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QDialog;
class QFileDialog;

namespace platform::qt {

enum class BoxKind { Information, Warning, Error, Confirmation };
enum class Answer { Ok, Cancel, Yes, No, Ignore, Abort, Retry, YesToAll, NoToAll, Closed };

struct BoxRequest
{
    BoxKind kind = BoxKind::Information;
    QString caption;
    QString text;
    std::vector<Answer> buttons{Answer::Ok};
    Answer defaultAnswer = Answer::Ok; // also what an automatic answer gives
};

struct FileRequest
{
    QString title;
    QString folder;
    QString fileName;
    QString filter; // "Name (*.ext)|*.ext" pairs or a Qt filter
    bool save = false;
    bool anyName = false;   // an open prompt that also takes the name of a file not made yet
    bool directory = false; // asks for a folder (starting at folder)
    int historyOwner = 0;   // which folder history the dialog keeps (0: known by its title)
};

// "Name|*.a;*.b|Other|*.c" as Qt name filters "Name (*.a *.b)", "Other (*.c)"; a filter without
// "|" is taken as it is.
QStringList QtNameFilters(const QString& filter);

using BoxAnswerer = std::function<Answer(const BoxRequest&)>;
using FileAnswerer = std::function<QString(const FileRequest&)>;
// Answers one of the program's own dialogs: fills in its controls and returns its result.
using DialogAnswerer = std::function<int(QDialog&)>;
// Adds the program's panes (the folder history) to a file dialog before it is shown.
using FileDialogDecorator = std::function<void(QFileDialog&, const FileRequest&)>;

class MessageBoxes
{
  public:
    static Answer Show(const BoxRequest& request);
    static Answer Info(const QString& text, std::vector<Answer> buttons = {Answer::Ok},
                       Answer defaultAnswer = Answer::Ok);
    static Answer Error(const QString& text);
    static Answer Confirm(const QString& text, std::vector<Answer> buttons = {Answer::Yes, Answer::No},
                          Answer defaultAnswer = Answer::Yes);
    // An empty string when the user cancels.
    static QString AskFileName(const FileRequest& request);
    // The file dialogs of the program are our own (not the desktop's), so panes can be added.
    static void SetFileDialogDecorator(FileDialogDecorator decorator);
    static void DecorateFileDialog(QFileDialog& dialog, const FileRequest& request);
    // "Name|*.a;*.b" pairs as a Qt filter.
    static QString QtFilter(const QString& filter);
    // Shows one of the program's own modal dialogs and returns its result (QDialog::Accepted or
    // Rejected). A test answers the dialog itself through SetDialogAnswerer; without one, runs
    // that answer boxes automatically (CV_NO_MESSAGES, or a box answerer set) reject it.
    static int Exec(QDialog& dialog);

    // Tests: answer every box through the function (nullptr: back to real boxes, or automatic
    // answers when CV_NO_MESSAGES is set). Every box shown is recorded either way.
    static void SetAnswerer(BoxAnswerer answerer);
    static void SetFileAnswerer(FileAnswerer answerer);
    static void SetDialogAnswerer(DialogAnswerer answerer);
    // A test answers the file requests (windows that ask in their own dialog ask it instead).
    static bool HasFileAnswerer();
    static const std::vector<BoxRequest>& Shown();
    static void ClearShown();
    static bool Automatic(); // CV_NO_MESSAGES is set
};

// Answers boxes from a script, in order; the default answer once the script runs out.
class ScriptedAnswers
{
  public:
    explicit ScriptedAnswers(std::vector<Answer> answers = {});
    ~ScriptedAnswers();
    ScriptedAnswers(const ScriptedAnswers&) = delete;
    ScriptedAnswers& operator=(const ScriptedAnswers&) = delete;
    void Add(Answer answer) { answers_.push_back(answer); }
    void AddFile(QString file) { files_.push_back(std::move(file)); }

  private:
    std::vector<Answer> answers_;
    std::vector<QString> files_;
    size_t next_ = 0;
    size_t nextFile_ = 0;
};

} // namespace platform::qt
