#include "platform/owl/resource.h"

#include <QApplication>
#include <QFontMetrics>

#include <cmath>
#include <deque>
#include <map>
#include <mutex>

namespace owl {
namespace {

std::mutex resourceMutex;
// Kept for the life of the process: dialogs hold pointers into them.
std::deque<TDialogResource> resourceStore;
std::map<int, const TDialogResource*> resourceIndex;

struct BaseUnits {
    double x;
    double y;
};

// Dialog base units of the dialog font: a horizontal unit is a quarter of
// the average character width, a vertical unit an eighth of the height.
BaseUnits DialogBaseUnits() {
    QFontMetrics metrics(QApplication::font());
    const QString sample = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    double average = double(metrics.horizontalAdvance(sample)) / sample.size();
    return {average, double(metrics.height())};
}

}  // namespace

void RegisterDialogResource(const TDialogResource& resource) {
    std::lock_guard lock(resourceMutex);
    resourceStore.push_back(resource);
    resourceIndex[resource.Id] = &resourceStore.back();
}

void RegisterDialogResources(const std::vector<TDialogResource>& resources) {
    for (const TDialogResource& resource : resources)
        RegisterDialogResource(resource);
}

const TDialogResource* FindDialogResource(int id) {
    std::lock_guard lock(resourceMutex);
    auto it = resourceIndex.find(id);
    return it == resourceIndex.end() ? nullptr : it->second;
}

int DialogUnitsToPixelsX(int units) {
    return int(std::lround(units * DialogBaseUnits().x / 4));
}

int DialogUnitsToPixelsY(int units) {
    return int(std::lround(units * DialogBaseUnits().y / 8));
}

}  // namespace owl
