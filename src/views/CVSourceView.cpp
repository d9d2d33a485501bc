#include "CVSourceView.h"

#include "CVGlobalConstants.h"
#include "platform/Bundle.h"

CVSourceView::CVSourceView(QWidget* parent) : ImageView(parent) {}

CVSourceView* CVSourceView::initWithFrame() {
    sourceIconImage = lindrel::platform::Bundle::main().imageNamed(QStringLiteral("Alert.icns"));
    if (sourceIconImage)
        sourceIconImage->setSize(size());
    setImage(sourceIconImage);
    return this;
}
