#pragma once

#include "files/signalsets.h"
#include "files/taglist.h"
#include "signal/powerband.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

#include <array>

class LogSink;

// The conversion options: what the options dialog shows, and what its OK and View buttons
// do to the caller's settings, signal sets and tags. Everything here is free of widgets:
// ConvertOptionsWindow binds its widgets to a ConvertOptionsModel, and a test host answers
// a driver's options request through the same model, so conversions run without windows.
//
// A caller (a conversion driver, an analysis) owns its settings and signal sets and binds
// them by pointer; the model edits them in place and never frees anything:
//   - on construction: rrFile := false (generic sets), and the band centres from the
//     settings file's "Sigma" and "Alpha" (generic sets), even if the dialog is then
//     cancelled;
//   - on View: the data type, the range applied to the signal sets, the tag file's tags;
//   - on OK: all of the above and the output directory, the band centres (generic sets),
//     the ADC inversion and the use-profile flag, the tags trimmed to the range.
// The caller reads its settings only after an OK.

// What a conversion turns into what. The value is the dialog's mode.
enum class ConvertMode : qint8 {
    EdfToWav = 1,
    EdfToEdf = 2,  // also the sleep and meditation analyses
    RawToEdf = 3,
    RawToWav = 4,
    HrvEdfToEdf = 5,
    HrvEdfToWav = 6,
    BandPowerEdfToEdf = 7,
    BandPowerEdfToWav = 8,
};

// The kind of derived output; the index of the dialog's data-type combo box.
enum class DataType : qint8 { Generic = 0, Eeg = 1, Ecg = 2 };

// The three kinds of signal set the dialog works on (its three constructors).
enum class OptionsSetKind { Hrv, Generic, BandPower };

// The caller's variables the dialog edits, by pointer. Exactly one of the three sets is
// bound; it decides the kind. rrFile is bound for generic sets only (and may be null).
struct ConvertOptionsBinding {
    ConvertMode mode = ConvertMode::EdfToEdf;
    QString *outDir = nullptr;
    quint8 *slotPdn = nullptr;  // eight PDNs, 255 for a slot without a sensor
    DataType *dataType = nullptr;
    float *alphaHz = nullptr;
    float *sigmaHz = nullptr;
    bool *useProfile = nullptr;
    bool *rrFile = nullptr;
    GenericSignalSet *generic = nullptr;
    HrvSignalSet *hrv = nullptr;
    BandPowerSignalSet *bandPower = nullptr;
    QVector<qint64> *tagTimes = nullptr;
    QVector<QString> *tagLabels = nullptr;
    // The analyses' variant of the dialog (no data type, no temperature option, the
    // RR box asking for the summary files).
    bool analysisMode = false;
    // Where the gap filling reports gaps it had to leave (the host's log); may be null.
    LogSink *log = nullptr;
    // The threads the gap filling may take, the calling one among them: 0 one per core, 1
    // the calling thread alone, n at most n.
    int threads = 0;
    // Set when applying the range (or the ADC inversion) could not have its memory: the
    // bound set may be half rebuilt and must be neither shown nor converted. May be null.
    bool *notEnoughMemory = nullptr;

    OptionsSetKind kind() const;
};

// A driver's settings, as it owns them. The band centres are not here: they are the
// engine's (or the analysis window's) own members, bound beside these.
struct ConvertOptions {
    ConvertOptions() { slotPdn.fill(255); }

    QString outDir;  // after OK: the directory, ending in a separator
    std::array<quint8, kSignalSlots> slotPdn;
    DataType dataType = DataType::Generic;
    bool useProfile = true;
    bool rrFile = false;
    TagList tags;
    // After OK: the signal set ran out of memory while the dialog prepared it (at OK or at
    // a View before it) and is not to be used.
    bool notEnoughMemory = false;

    ConvertOptionsBinding bind(ConvertMode mode, float *alphaHz, float *sigmaHz, GenericSignalSet *set);
    ConvertOptionsBinding bind(ConvertMode mode, float *alphaHz, float *sigmaHz, HrvSignalSet *set);
    ConvertOptionsBinding bind(ConvertMode mode, float *alphaHz, float *sigmaHz, BandPowerSignalSet *set);
};

// What the dialog's fields hold when the user presses OK or View.
struct ConvertOptionsChoices {
    QDateTime start;  // the start and end edits
    QDateTime end;
    DataType dataType = DataType::Generic;
    QString outDir;
    QString alphaText;
    QString sigmaText;
    bool averageTemperature = true;
    bool invertAdc = false;
    bool useProfile = true;
    QString tagFile;
    bool rrFile = false;
};

// Which of the dialog's optional widgets are shown.
struct OptionsVisibility {
    bool tagWidgets = false;   // tagFileLA, tagFileLE, tagFileBrwsPB
    bool bandFields = false;   // Alpha and Sigma with their labels
    bool dataType = false;     // dataTypeLA, dataTypeValCB
    bool temperatureAveraging = false;
    bool invertAdc = false;
    bool rrFile = false;
    bool operator==(const OptionsVisibility &o) const
    {
        return tagWidgets == o.tagWidgets && bandFields == o.bandFields && dataType == o.dataType
               && temperatureAveraging == o.temperatureAveraging && invertAdc == o.invertAdc
               && rrFile == o.rrFile;
    }
};

extern const char kRrFileText[];          // "RR.txt (Kubios)"
extern const char kAnalysisSummaryText[];  // "Output Sum/Epoch files"

class ConvertOptionsModel {
public:
    // The construction of the dialog: binds, clears rrFile and reads the band centres of
    // the settings file (generic sets), finds the range and the viewer's slots.
    explicit ConvertOptionsModel(const ConvertOptionsBinding &binding);

    const ConvertOptionsBinding &binding() const { return m_binding; }
    OptionsSetKind kind() const { return m_kind; }

    void setAnalysisMode() { m_binding.analysisMode = true; }
    bool analysisMode() const { return m_binding.analysisMode; }

    // The fields as the dialog opens.
    ConvertOptionsChoices initialChoices() const;
    // The bounds of the range edits: the whole seconds from the one in which the
    // recording begins to the one in which it ends, rounded up. Every range the dialog
    // shows, at opening and after a View, lies within.
    QDateTime firstSecond() const;
    QDateTime lastSecond() const;
    OptionsVisibility visibility(DataType shown) const;
    QString rrFileText() const;

    // The viewer combo box: one entry per slot with data, the slot's PDN in decimal.
    QStringList viewerEntries() const;
    // An entry was selected: the first slot with that PDN becomes the viewed one.
    void selectViewerEntry(const QString &text);

    // The RR check box was toggled (written at once, generic sets only).
    void setRrFile(bool checked);

    // View: the range and data type read back, the signal sets prepared, the tag file
    // read (once per dialog). The viewer then edits startTicks, endTicks and the tags.
    // False when the sets cannot be shown: their preparation, now or before, could not
    // have its memory.
    bool prepareForView(const ConvertOptionsChoices &choices);
    // After the viewer closed: the range for the start and end edits, in whole seconds.
    QDateTime viewedStart() const;
    QDateTime viewedEnd() const;

    // OK: everything written back and prepared. A set whose preparation runs out of memory
    // is left as far as it got and reported through the binding's notEnoughMemory.
    void accept(const ConvertOptionsChoices &choices);

    // The range, in device ticks. The viewer writes them by address.
    qint64 startTicks = 0;
    qint64 endTicks = 0;
    int viewSlot = 0;
    bool tagsLoaded = false;

private:
    void readBackRange(const ConvertOptionsChoices &choices);
    bool prepareSets(const ConvertOptionsChoices &choices, bool invert);
    void applyRange(const ConvertOptionsChoices &choices);
    void loadTagsOnce(const QString &tagFile);
    bool slotListed(int slot) const;

    ConvertOptionsBinding m_binding;
    OptionsSetKind m_kind;
    bool m_notEnoughMemory = false;
    qint64 m_recordingStart = 0;  // the span found at construction; the viewer moves startTicks
    qint64 m_recordingEnd = 0;
};

// The range of the recording: the first slot with a packet gives both ends; every later
// slot with at least two packets can widen it. Both stay as they are without data.
void findTimeSpan(const SlotVectors<qint64> &times, qint64 *startTicks, qint64 *endTicks);

// A band centre typed by the user: the nearest half hertz, quarter points rounded up
// (9.24 gives 9, 9.25 gives 9.5, 9.75 gives 10). Text that is no number counts as 0; a
// result outside 0 .. 40 Hz, and a value that is not finite, gives defaultHz.
float bandCentreFromText(const QString &text, float defaultHz);

// Temperature averaging over 2-s blocks: in every slot with more than nine values, each
// block of eight values followed by at least two more becomes their mean.
void averageTemperature(SlotVectors<qint16> &temperature);

// The same over one slot's entries [first, end): blocks from `first` on, each followed by
// at least two more entries before `end`.
void averageTemperatureBlocks(QVector<qint16> &temperature, qsizetype first, qsizetype end);

// The averaging of a recording read back from an EDF+ file. The files we write hold
// made-up packets around the measured ones: the raw conversion's lead-in (before the
// packet "DataStart" marks, within the first second) and tail (the made-up activity), and
// the upload's alignment and padding (up to the packet before "DataEnd"). The raw
// conversion averaged the measured packets alone, in blocks counted from the first of
// them; so does this, so that averaging a file again changes nothing. A slot without the
// marks (a file of another program, a range that cuts them off) is averaged from its
// first entry to its last, as averageTemperature does.
void averageRecordingTemperature(GenericSignalSet &set, const QVector<qint64> &tagTimes,
                                 const QVector<QString> &tagLabels);

// Negates the ADC samples of every slot with more than two packets (-32768 stays).
void invertAdc(GenericSignalSet &set);

// A range edit's value in device ticks. The start truncates; the end rounds up, so an end
// shown to the millisecond comes back at or after the packet it was made from.
qint64 rangeStartTicks(const QDateTime &moment);
qint64 rangeEndTicks(const QDateTime &moment);

// The moment rounded up to the next whole second (a whole second stays).
QDateTime roundUpToSecond(const QDateTime &moment);
