// The number of every resource of the library, named once: the pictures the generator draws, the
// application icon, the dialog templates and their controls. Pictures, icons and dialogs are each
// numbered on their own (picture 7006 and dialog 7006 are different things), and a control's
// number means something only inside its dialog, so the controls are named per dialog. The numbers
// are the resources' own and never change.
#pragma once

namespace tb::resources {

// Pictures (PNG). A terminal model has an online and an offline picture; the model table that
// picks them is GetModelPictureIds (ui/draw_helpers.h).
inline constexpr int kPictureVardoAOffline = 138;
inline constexpr int kPictureVardoAOnline = 139;  // also the radar's centre
inline constexpr int kPictureVardoBOffline = 140;
inline constexpr int kPictureVardoBOnline = 141;
inline constexpr int kPictureVardoCOffline = 142;
inline constexpr int kPictureVardoCOnline = 143;
inline constexpr int kPictureEditMark = 144;  // 20 by 20, beside the alias
inline constexpr int kPictureVardoDOffline = 145;
inline constexpr int kPictureVardoDOnline = 146;
inline constexpr int kPictureVardoEOffline = 147;
inline constexpr int kPictureVardoEOnline = 148;
inline constexpr int kPictureVardoFOffline = 149;
inline constexpr int kPictureVardoFOnline = 150;
inline constexpr int kPictureVardoGOffline = 151;
inline constexpr int kPictureVardoGOnline = 152;
inline constexpr int kPictureVardoGPlusOffline = 153;
inline constexpr int kPictureVardoGPlusOnline = 154;
inline constexpr int kPictureVardoHOffline = 155;  // also any model the table does not know
inline constexpr int kPictureVardoHOnline = 156;
inline constexpr int kPictureVardoJOffline = 157;
inline constexpr int kPictureVardoJOnline = 158;
inline constexpr int kPictureSettings = 162;  // the gear, 50 by 50
inline constexpr int kPictureVardoKOffline = 163;
inline constexpr int kPictureVardoKOnline = 164;
inline constexpr int kPictureRadioChecked = 169;    // 20 by 20
inline constexpr int kPictureRadioUnchecked = 170;  // 20 by 20
inline constexpr int kPictureFindDevice = 175;      // the "find device" button, 154 by 35
inline constexpr int kPictureChevron = 182;         // 30 by 30, at the end of a row that opens a page
inline constexpr int kPictureCheckMark = 184;       // 23 by 17, the chosen entry of a menu
inline constexpr int kPictureChannelMenu = 188;     // the channel menu's panel
inline constexpr int kPictureRememberMenu = 189;    // the remember menu's panel
inline constexpr int kPictureDropArrow = 193;       // 14 by 14, beside a box that opens a menu
inline constexpr int kPictureServiceIcon = 195;     // 30 by 30
inline constexpr int kPictureCard = 208;            // white rounded card, stretched to any rectangle
inline constexpr int kPictureListIllustration = 7006;
inline constexpr int kPictureRadarIllustration = 7007;
inline constexpr int kPictureSwitchOff = 7010;  // 44 by 26
inline constexpr int kPictureSwitchOn = 7011;   // 44 by 26
inline constexpr int kPictureCheckBoxChecked = 7017;    // 29 by 29
inline constexpr int kPictureCheckBoxUnchecked = 7018;  // 29 by 29

// Icons.
inline constexpr int kIconApplication = 7001;

// Dialog templates.
inline constexpr int kDialogSelectionWindow = 102;
inline constexpr int kDialogTerminalDetail = 1094;
inline constexpr int kDialogSettings = 1095;
inline constexpr int kDialogTransaction = 1096;
inline constexpr int kDialogRememberOptions = 1097;
inline constexpr int kDialogAlias = 1098;
inline constexpr int kDialogPairingCode = 7000;
inline constexpr int kDialogDeviceNotification = 7002;  // the hidden device-notification window
inline constexpr int kDialogServicesManager = 7003;
inline constexpr int kDialogPreferences = 7004;
inline constexpr int kDialogConnectionSetting = 7005;
inline constexpr int kDialogServicesCategory = 7006;
inline constexpr int kDialogUsbParameters = 7007;
inline constexpr int kDialogSetIp = 7010;
inline constexpr int kDialogSetPort = 7011;
inline constexpr int kDialogWhitelistManager = 7012;

// Controls, per dialog.
// kDialogAlias
inline constexpr int kAliasEditId = 1064;
inline constexpr int kAliasOkId = 1065;
// kDialogPairingCode
inline constexpr int kPairingPromptId = 1079;
inline constexpr int kPairingFirstDigitsId = 1076;
inline constexpr int kPairingSecondDigitsId = 1080;
inline constexpr int kPairingEntryId = 1077;
inline constexpr int kPairingConfirmId = 1078;
inline constexpr int kPairingCancelId = 1064;
// kDialogSetIp
inline constexpr int kSetIpEditId = 7000;
inline constexpr int kSetIpOkId = 1065;
// kDialogSetPort
inline constexpr int kSetPortEditId = 7001;
inline constexpr int kSetPortOkId = 1065;
// kDialogTransaction
inline constexpr int kTransactionAmountId = 1062;
inline constexpr int kTransactionSendId = 1063;

}  // namespace tb::resources
