// Types of the media workbench's default model choices and local speech-recognition settings.
#include "catalogue/catalogue.hpp"

namespace morva::catalogue {

using namespace typescript;

const Types& workbench_media_types() {
    static const Types types = {
        record("DefaultModelSelection", {field("providerId", str()), field("model", str())}),
        record("LocalAsrConfig", {
            field("model", str()),
            field("languages", list(str())),
            field("autoInstall", boolean()),
        }),
        record("WorkbenchMediaConfig", {
            field("imageModels", list(ref("DefaultModelSelection"))),
            field("videoModels", list(ref("DefaultModelSelection"))),
            field("speechModels", list(ref("DefaultModelSelection"))),
            field("transcribeModels", list(ref("DefaultModelSelection"))),
            field("localAsr", ref("LocalAsrConfig")),
        }),
    };
    return types;
}

}  // namespace morva::catalogue
