#pragma once

#include "tv/CastMessage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QtEndian>

// A self-signed P-256 certificate for the fake TV (valid for a century), made
// once with openssl: starting a process in every test would fork it, which
// ThreadSanitizer cannot follow.
inline constexpr char kKey[] = "-----BEGIN PRIVATE KEY-----\n"
                               "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgT97JpE5sboAWomz1\n"
                               "gVFFFKaA1Ds2Gvpot4wp6Qu+VHqhRANCAASOmnaiQMjqv8uQRDP28PwoFbkQ0Evj\n"
                               "y3dL7nidiM2QVr4E0F4suTxDiL3Ffa5urlN8GRvacZgXrAeqeIoRIaHl\n"
                               "-----END PRIVATE KEY-----\n";
inline constexpr char kCertificate[] = "-----BEGIN CERTIFICATE-----\n"
                                       "MIIBfzCCASWgAwIBAgIUVr3fs8E+z+FIJcoRrOiCz2dopSowCgYIKoZIzj0EAwIw\n"
                                       "FDESMBAGA1UEAwwJRmFrZSBDYXN0MCAXDTI2MTIwODA2MTgwM1oYDzIxMjYxMTE0\n"
                                       "MDYxODAzWjAUMRIwEAYDVQQDDAlGYWtlIENhc3QwWTATBgcqhkjOPQIBBggqhkjO\n"
                                       "PQMBBwNCAASOmnaiQMjqv8uQRDP28PwoFbkQ0Evjy3dL7nidiM2QVr4E0F4suTxD\n"
                                       "iL3Ffa5urlN8GRvacZgXrAeqeIoRIaHlo1MwUTAdBgNVHQ4EFgQUA1t4/lbzh5LM\n"
                                       "xcUlgHaI1PYt0UUwHwYDVR0jBBgwFoAUA1t4/lbzh5LMxcUlgHaI1PYt0UUwDwYD\n"
                                       "VR0TAQH/BAUwAwEB/zAKBggqhkjOPQQDAgNIADBFAiEAkHjvGLJaJj9ytdMTCW5j\n"
                                       "+aBzeVCQSQ5VnUsFkkuAbEsCIACrQMY69ZxfvYf4v3/q+hWTrHlCztigKp/u2rmJ\n"
                                       "+iZZ\n"
                                       "-----END CERTIFICATE-----\n";

// A Cast receiver on 127.0.0.1 speaking TLS with the self-signed certificate
// above: it answers LAUNCH with a RECEIVER_STATUS naming the Default
// Media Receiver (when `answersLaunch`), answers PING with PONG like a real
// device, and records every message it gets. One that does not `read` takes
// nothing from the stream after the handshake, as a device that hangs.
class FakeCastReceiver {
public:
    bool answersLaunch = true;
    bool reads = true;
    QString transportId = QStringLiteral("web-7");
    QString sessionId = QStringLiteral("session-7");
    QList<CastMessage> received;
    bool peerClosed = false;

    // Listens; false (with `error`) when that fails.
    bool start(QString* error = nullptr) {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setPrivateKey(QSslKey(QByteArray(kKey), QSsl::Ec));
        configuration.setLocalCertificate(QSslCertificate(QByteArray(kCertificate)));
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        server_.setSslConfiguration(configuration);
        QObject::connect(&server_, &QSslServer::pendingConnectionAvailable, &server_, [this] { accept(); });
        if (server_.listen(QHostAddress::LocalHost))
            return true;
        if (error)
            *error = server_.errorString();
        return false;
    }

    quint16 port() const { return server_.serverPort(); }
    bool isConnected() const { return socket_ && socket_->state() == QAbstractSocket::ConnectedState; }

    void sendRaw(const QByteArray& bytes) {
        if (socket_)
            socket_->write(bytes);
    }
    // A message from the device itself ("receiver-0") or the app (transportId).
    void sendJson(const QString& from, CastMessage::Namespace channel, const QJsonObject& json) {
        sendRaw(CastMessage(from, QStringLiteral("sender-0"), CastMessage::urn(channel),
                            QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact)))
                    .framed());
    }
    void sendStatus(bool withApplication) {
        QJsonArray applications;
        if (withApplication)
            applications.append(QJsonObject{{QStringLiteral("appId"), QStringLiteral("CC1AD845")},
                                            {QStringLiteral("transportId"), transportId},
                                            {QStringLiteral("sessionId"), sessionId}});
        sendJson(QStringLiteral("receiver-0"), CastMessage::Namespace::receiver,
                 QJsonObject{{QStringLiteral("type"), QStringLiteral("RECEIVER_STATUS")},
                             {QStringLiteral("requestId"), 1},
                             {QStringLiteral("status"),
                              QJsonObject{{QStringLiteral("applications"), applications}}}});
    }
    void close() {
        if (socket_)
            socket_->disconnectFromHost();
    }

    // The received messages of one "type", in order.
    QList<QJsonObject> ofType(const QString& type) const {
        QList<QJsonObject> found;
        for (const CastMessage& message : received) {
            if (typeOf(message) == type)
                found.append(QJsonDocument::fromJson(message.payload.toUtf8()).object());
        }
        return found;
    }

private:
    static QString typeOf(const CastMessage& message) {
        return QJsonDocument::fromJson(message.payload.toUtf8())
            .object()
            .value(QStringLiteral("type"))
            .toString();
    }

    void accept() {
        auto* socket = qobject_cast<QSslSocket*>(server_.nextPendingConnection());
        if (!socket)
            return;
        socket_ = socket;
        buffer_.clear();
        if (!reads) {
            socket->setReadBufferSize(1024);
            socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
            return;
        }
        QObject::connect(socket, &QSslSocket::readyRead, &server_, [this, socket] { read(socket); });
        QObject::connect(socket, &QSslSocket::disconnected, &server_, [this, socket] {
            if (socket == socket_)
                peerClosed = true;
        });
        read(socket);
    }

    void read(QSslSocket* socket) {
        buffer_ += socket->readAll();
        while (buffer_.size() >= 4) {
            const quint32 length = qFromBigEndian<quint32>(buffer_.constData());
            if (buffer_.size() < 4 + qsizetype(length))
                return;
            const auto message = CastMessage::decode(QByteArrayView(buffer_).sliced(4, length));
            buffer_.remove(0, 4 + qsizetype(length));
            if (!message)
                continue;
            received.append(*message);
            if (answersLaunch && typeOf(*message) == QStringLiteral("LAUNCH"))
                sendStatus(true);
            if (typeOf(*message) == QStringLiteral("PING"))
                sendJson(message->destination, CastMessage::Namespace::heartbeat,
                         QJsonObject{{QStringLiteral("type"), QStringLiteral("PONG")}});
        }
    }

    QSslServer server_;
    QPointer<QSslSocket> socket_;
    QByteArray buffer_;
};
