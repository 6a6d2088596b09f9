#pragma once
// How the configuration object tells the operator something (at start-up,
// at the end, and when a job closes with records its file lacks).
// The screens implement it with their message dialog (title band, centred
// word-wrapped text, one "OK" button, the "NO" button hidden) or, for
// PlainBox messages, the plain message box; tests record the messages.
#include <string>

class CColorDefines;

enum class eUserMessageKind {
    RestoredFromBackup,      // the backup copy replaced the database
    DefaultsReplacedData,    // the database and its backup were unusable: defaults in use
    DefaultCreationFailed,   // no default database could be made either
    DatabaseUnavailable,     // busy, locked, unreadable storage...: start-up must stop
    LoadedInPart,            // some records could not be read; they are not saved over
    SettingsCannotBeSaved,   // read-only storage: the program runs, nothing is saved
    SettingsNotSaved,        // the save at the end failed (another program held the file...)
    JobRecordsLost,          // a job closed with records its file could not take
    RunFiguresStale,         // the tank or the job list kept figures older than the last run's
};

struct TUserMessage {
    eUserMessageKind Kind = eUserMessageKind::RestoredFromBackup;
    std::string Title;  // empty for a plain box
    std::string Text;
    bool PlainBox = false;
    // Colours of the dialog (the scheme in force); null for a plain box.
    const CColorDefines* Colors = nullptr;
};

class IUserNotifier {
public:
    virtual ~IUserNotifier() = default;
    // Shown modally; returns once the operator has closed it.
    virtual void ShowUserMessage(const TUserMessage& message) = 0;
};
