#include "CVDestinationView.h"

#include "platform/Bundle.h"

CVDestinationView::CVDestinationView(QWidget* parent) : ImageView(parent) {}

CVDestinationView* CVDestinationView::initWithFrame() {
    auto image = lindrel::platform::Bundle::main().imageNamed(QStringLiteral("DestinationIcon.png"));
    if (image)
        image->setSize(size());
    setImage(image);
    return this;
}
