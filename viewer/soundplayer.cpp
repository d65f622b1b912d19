#include "viewer/soundplayer.h"

#include <QAudioOutput>
#include <QBuffer>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QPushButton>
#include <QStyle>
#include <QUrl>

namespace viewer {

SoundPlayer::SoundPlayer(QWidget* parent)
    : QWidget(parent), label_(new QLabel(this)), button_(new QPushButton(this)),
      player_(new QMediaPlayer(this)), output_(new QAudioOutput(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->addWidget(button_);
    layout->addWidget(label_, 1);
    player_->setAudioOutput(output_);
    connect(button_, &QPushButton::clicked, this, &SoundPlayer::TogglePlaying);
    connect(player_, &QMediaPlayer::playbackStateChanged, this, &SoundPlayer::UpdateControls);
    connect(player_, &QMediaPlayer::errorOccurred, this, &SoundPlayer::UpdateControls);
    UpdateControls();
}

SoundPlayer::~SoundPlayer() {
    player_->stop();
}

void SoundPlayer::Play(const QString& name, const QByteArray& bytes) {
    player_->stop();
    player_->setSourceDevice(nullptr);
    if (buffer_ != nullptr) {
        buffer_->deleteLater();
    }
    name_ = name;
    bytes_ = bytes;
    buffer_ = new QBuffer(&bytes_, this);
    buffer_->open(QIODevice::ReadOnly);
    // The address only tells the player the sound's kind; the bytes come
    // from the buffer.
    player_->setSourceDevice(buffer_, QUrl(QStringLiteral("book:///") +
                                           QString::fromUtf8(QUrl::toPercentEncoding(name))));
    player_->play();
    show();
    UpdateControls();
}

void SoundPlayer::Stop() {
    player_->stop();
    UpdateControls();
}

bool SoundPlayer::IsPlaying() const {
    return player_->playbackState() == QMediaPlayer::PlayingState;
}

QString SoundPlayer::ErrorText() const {
    return player_->error() == QMediaPlayer::NoError ? QString() : player_->errorString();
}

void SoundPlayer::TogglePlaying() {
    if (IsPlaying()) {
        player_->stop();
    } else if (buffer_ != nullptr) {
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
    button_->setEnabled(buffer_ != nullptr);
    QString text = name_.isEmpty() ? tr("No sound") : tr("Sound: %1").arg(name_);
    QString error = ErrorText();
    if (!error.isEmpty()) {
        text += tr(" (cannot be played here: %1)").arg(error);
    }
    label_->setText(text);
}

} // namespace viewer
