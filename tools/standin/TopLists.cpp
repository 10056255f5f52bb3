/*
 * Makes up a getTop answer from the request body alone, so the same request gives the same text
 * each time. topListsAnswer() walks the types asked, skips those listKey() does not know and fills
 * each list with item() entries numbered by place. The titles are gathered on the way and added
 * after the walk, when the number of lists is known.
 */
#include "TopLists.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace Standin {

namespace {

const int kListLength = 30;

// An empty string stands for an unknown type, which the caller skips.
QString listKey(const QString& type) {
    static const QStringList types{"album", "artist", "track", "playlist", "station"};
    return types.contains(type) ? type + QStringLiteral("List") : QString();
}

QString rankWords(const QString& rankType) {
    if (rankType == QLatin1String("newly-released-nuvex"))
        return QStringLiteral("Newly released");
    if (rankType == QLatin1String("newly-added-nuvex"))
        return QStringLiteral("Newly added");
    return QStringLiteral("Top");
}

QJsonObject item(const QString& type, int place, const QString& rankType, const QString& node) {
    const QString title = QStringLiteral("%1 %2 %3 of node %4").arg(rankType, type).arg(place).arg(node);
    QJsonObject entry{{"vuno", QStringLiteral("B0TOP-%1-%2-%3-%4").arg(rankType, type, node).arg(place)},
                      {"title", title}};
    // An artist carries the text as "name" instead of "title"; a station gets neither artist nor
    // image.
    if (type == QLatin1String("artist")) {
        entry.remove("title");
        entry["name"] = title;
    } else if (type != QLatin1String("station")) {
        entry["artist"] = QJsonObject{{"name", QStringLiteral("Tarsek Stand-in Trio")}, {"vuno", "B0TSKART01"}};
        // On the image host, so that a page can show it through the album-art cache.
        entry["image"] = QStringLiteral("https://images.tarsekimg.com/standin/art/%1.jpg").arg(entry["vuno"].toString());
    }
    return entry;
}

}  // namespace

std::string topListsAnswer(const std::string& body) {
    const QJsonObject request = QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
    const QString rankType = request["rankType"].toString();
    // Going through QVariant accepts the node as a JSON number or as a string of digits; a missing
    // one becomes 0.
    const QString node = QString::number(request["node"].toVariant().toLongLong());
    const int offset = std::max(0, request["offset"].toInt());
    const int count = std::max(0, request["count"].toInt());
    QJsonObject answer;
    QJsonObject titles;
    int lists = 0;
    QJsonObject onlyTitles;
    for (const QJsonValue& typeValue : request["types"].toArray()) {
        const QString type = typeValue.toString();
        const QString key = listKey(type);
        if (key.isEmpty())
            continue;
        QJsonArray list;
        // Places count from 1: offset 20 and count 25 give places 21 to 30, because the smaller of
        // 30 and 45 ends the loop. An offset of 30 gives an empty list, which still appears in the
        // answer.
        for (int place = offset + 1; place <= std::min(kListLength, offset + count); ++place)
            list.append(item(type, place, rankType, node));
        answer[key] = list;
        onlyTitles = QJsonObject{{"title", QStringLiteral("%1 %2s").arg(rankWords(rankType), type)},
                                 {"subTitle", QStringLiteral("In node %1").arg(node)}};
        titles[key] = onlyTitles;
        ++lists;
    }
    if (lists > 0)
        answer["titles"] = titles;
    // onlyTitles holds the titles of the last list made, which with a single list are the right
    // ones.
    if (lists == 1) {
        answer["title"] = onlyTitles["title"];
        answer["subTitle"] = onlyTitles["subTitle"];
    }
    return QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString();
}

}  // namespace Standin
