/*
 * A bar that plays one sound at a time from bytes held in memory. Play copies the bytes into
 * bytes_, wraps them in a QBuffer and hands that device to a QMediaPlayer that EnsurePlayer makes
 * on first need. UpdateControls rebuilds the button and label from the current state; it runs
 * after every change and on the player's state and error signals. ErrorText ranks why a sound
 * cannot play: no output device first, then bytes that IsPlayableSound rejects, then the player's
 * own error.
 */
#include "viewer/soundplayer.h"

#include "viewer/book.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QBuffer>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPushButton>
#include <QStyle>
#include <QUrl>

namespace viewer {

SoundPlayer::SoundPlayer(QWidget* parent)
    : QWidget(parent), label_(new QLabel(this)), button_(new QPushButton(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->addWidget(button_);
    layout->addWidget(label_, 1);
    connect(button_, &QPushButton::clicked, this, &SoundPlayer::TogglePlaying);
    // Run once here so the bar starts with a disabled Play button and the label "No sound", before
    // any player exists.
    UpdateControls();
}

SoundPlayer::~SoundPlayer() {
    if (player_ != nullptr) {
        // The player, its output and the buffer are children of this widget, so playback stops
        // here before Qt destroys them with it.
        player_->stop();
    }
}

// The player is made when the first sound is played, so that a book
// without sounds never starts the media framework.
bool SoundPlayer::EnsurePlayer() {
    if (player_ != nullptr) {
        return true;
    }
    // Without an audio device Qt 6.4's players fail badly (the FFmpeg one
    // crashes in its render thread): do not start one at all.
    if (QMediaDevices::audioOutputs().isEmpty()) {
        return false;
    }
    // Both objects are children of the bar. The two connections keep the controls current when
    // playback ends by itself or fails.
    player_ = new QMediaPlayer(this);
    output_ = new QAudioOutput(this);
    player_->setAudioOutput(output_);
    connect(player_, &QMediaPlayer::playbackStateChanged, this, &SoundPlayer::UpdateControls);
    connect(player_, &QMediaPlayer::errorOccurred, this, &SoundPlayer::UpdateControls);
    return true;
}

void SoundPlayer::Play(const QString& name, const QByteArray& bytes) {
    name_ = name;
    show();
    if (!EnsurePlayer()) {
        // The name is kept and the bar shown before the device check, so the label can still name
        // the sound and say why it is silent.
        noDevice_ = true;
        UpdateControls();
        return;
    }
    noDevice_ = false;
    // Bytes that IsPlayableSound rejects are not loaded. Any earlier sound stops, the old buffer
    // stays, and notASound_ disables the button and puts the reason in the label.
    notASound_ = !IsPlayableSound(std::string_view(bytes.constData(), bytes.size()));
    if (notASound_) {
        player_->stop();
        UpdateControls();
        return;
    }
    player_->stop();
    // The player lets go of the old buffer before that buffer is scheduled for deletion;
    // deleteLater frees it once control is back in the event loop.
    player_->setSourceDevice(nullptr);
    if (buffer_ != nullptr) {
        buffer_->deleteLater();
    }
    // The bytes are kept in a member because the QBuffer reads them through a pointer to bytes_.
    bytes_ = bytes;
    buffer_ = new QBuffer(&bytes_, this);
    buffer_->open(QIODevice::ReadOnly);
    // The address only tells the player the sound's kind; the bytes come
    // from the buffer.
    player_->setSourceDevice(buffer_, QUrl(QStringLiteral("book:///") +
                                           QString::fromUtf8(QUrl::toPercentEncoding(name))));
    player_->play();
    UpdateControls();
}

void SoundPlayer::Stop() {
    if (player_ != nullptr) {
        player_->stop();
    }
    UpdateControls();
}

bool SoundPlayer::IsPlaying() const {
    return player_ != nullptr && player_->playbackState() == QMediaPlayer::PlayingState;
}

QString SoundPlayer::ErrorText() const {
    if (noDevice_) {
        return tr("no audio output device");
    }
    if (notASound_) {
        return tr("not a WAV, MIDI or MP3 sound");
    }
    if (player_ == nullptr || player_->error() == QMediaPlayer::NoError) {
        return QString();
    }
    return player_->errorString();
}

void SoundPlayer::TogglePlaying() {
    if (IsPlaying()) {
        player_->stop();
    } else if (player_ != nullptr && buffer_ != nullptr) {
        // Both the buffer and the player's position are rewound, so each Play starts the sound
        // from its beginning. With no sound loaded, a click only refreshes the controls.
        buffer_->seek(0);
        player_->setPosition(0);
        player_->play();
    }
    UpdateControls();
}

void SoundPlayer::UpdateControls() {
    bool playing = IsPlaying();
    button_->setText(playing ? tr("Stop") : tr("Play"));
    button_->setIcon(style()->standardIcon(playing ? QStyle::SP_MediaStop : QStyle::SP_MediaPlay));
    // Enabled only once a playable sound has been loaded into a buffer.
    button_->setEnabled(player_ != nullptr && buffer_ != nullptr && !notASound_);
    QString text = name_.isEmpty() ? tr("No sound") : tr("Sound: %1").arg(name_);
    QString error = ErrorText();
    if (!error.isEmpty()) {
        text += tr(" (cannot be played here: %1)").arg(error);
    }
    label_->setText(text);
}

} // namespace viewer
