#pragma once
// The sound bar: plays a sound of the book from memory, with a play/stop
// control. The sound's bytes are never written to disk.

#include <QByteArray>
#include <QWidget>

class QAudioOutput;
class QBuffer;
class QLabel;
class QMediaPlayer;
class QPushButton;

namespace viewer {

class SoundPlayer : public QWidget {
    Q_OBJECT

  public:
    explicit SoundPlayer(QWidget* parent = nullptr);
    ~SoundPlayer() override;

    // Loads the sound (name gives its kind by its extension) and plays it.
    void Play(const QString& name, const QByteArray& bytes);
    void Stop();
    bool IsPlaying() const;
    const QString& SoundName() const { return name_; }
    // The player's last error, empty when none.
    QString ErrorText() const;

  private:
    bool EnsurePlayer();
    void TogglePlaying();
    void UpdateControls();

    QLabel* label_;
    QPushButton* button_;
    QMediaPlayer* player_ = nullptr;
    QAudioOutput* output_ = nullptr;
    bool noDevice_ = false;
    bool notASound_ = false;
    QBuffer* buffer_ = nullptr;
    QByteArray bytes_;
    QString name_;
};

} // namespace viewer
