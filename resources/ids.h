#pragma once

// The program's shared resource ids: commands (menu items, tool-bar and
// status-bar buttons, accelerators), menus, string-table entries and dialog,
// bitmap and icon resources. A command's hint is the string-table entry of
// the same id; a tool-bar glyph is the bitmap of its command's id.
namespace resources {

// Menus and accelerator tables.
constexpr int IDM_MAIN = 100;
constexpr int IDA_MAIN = 100;

// Commands.
constexpr int CM_ADDJOB = 10001;
constexpr int CM_DELETEJOB = 10002;
constexpr int CM_PROPERTIES = 10003;
constexpr int CM_ADDACTION = 10004;
constexpr int CM_DELETE = 10005;  // Delete Job/Action
constexpr int CM_RUNJOB = 10006;
constexpr int CM_PROGRAMPROPERTIES = 10007;
constexpr int CM_HIDEWHENICON = 10008;
constexpr int CM_DISCONNECT = 10009;
constexpr int CM_ABORTDISCONNECT = 10010;
constexpr int CM_DEFAULTCONNECTION = 10011;
constexpr int CM_COPYJOB = 10012;
constexpr int CM_DROPBOXENABLE = 10013;
constexpr int CM_ENABLESCHEDULER = 10014;
constexpr int CM_DROPBOXPROPERTIES = 10016;
constexpr int CM_VERSIONMENU = 10017;
constexpr int CM_MESSAGEMENU = 10018;
constexpr int CM_VERSIONBUTTON = 10019;
constexpr int CM_MESSAGEBUTTON = 10020;
constexpr int CM_SHOWLASTSTATUS = 10021;
constexpr int CM_CLEARLASTSTATUS = 10022;
constexpr int CM_CLEARALLSTATUS = 10023;
constexpr int CM_STOPJOB = 10024;
constexpr int CM_STOPJOBBUTTON = 10025;  // the status bar's Stop Job button
// The tray's numbered items: item n (1 to CM_TRAYITEMS_MAX) has base + n.
constexpr int CM_MAILITEM_BASE = 11000;
constexpr int CM_HOTLIST_BASE = 12000;
constexpr int CM_TRAYITEMS_MAX = 30;
constexpr int CM_EMPTYITEM = 13001;  // "(empty)" of a tray submenu
constexpr int CM_HELPCONTENTS = 2001;
constexpr int CM_HELPUSING = 2002;
constexpr int CM_HELPABOUT = 2009;
constexpr int CM_HELPFAQ = 1169;
constexpr int CM_EXIT = 24310;

// Dialog resources.
constexpr int IDD_JOBPROPERTIES = 1001;
constexpr int IDD_NETCONNECT = 1002;
constexpr int IDD_ACTIONSELECT = 1004;
constexpr int IDD_TELNETGROUP = 1005;
constexpr int IDD_FTPGROUP = 1006;
constexpr int IDD_TELNETGROUPSTATUS = 1007;
constexpr int IDD_TELNETCOMMAND = 1008;
constexpr int IDD_TIMESYNC = 1009;
constexpr int IDD_PASSWORD = 1012;
constexpr int IDD_POP3CHECKMAIL = 1013;
constexpr int IDD_SNDRCVEMAIL = 1015;
constexpr int IDD_PROGRAMPROPERTIES = 1017;
constexpr int IDD_RUNJOB = 1018;
constexpr int IDD_RUNPROGRAM = 1023;
constexpr int IDD_RUNPROGRAMSTATUS = 1024;
constexpr int IDD_FTPDELETEFILE = 1030;
constexpr int IDD_FTPRENAMEFILE = 1031;
constexpr int IDD_FTPMAKEDIR = 1032;
constexpr int IDD_FTPREMOVEDIR = 1033;
constexpr int IDD_CSERVECHECKMAIL = 1034;
constexpr int IDD_CSERVECHECKMAILSTATUS = 1035;
constexpr int IDD_FTPDOWNLOADFILE = 1036;
constexpr int IDD_FTPUPLOADFILE = 1037;
constexpr int IDD_FTPSYNCDIR = 1038;
constexpr int IDD_LOGENTRY = 1039;
constexpr int IDD_POPUPMESSAGE = 1040;
constexpr int IDD_CURRENTMESSAGE = 1043;
constexpr int IDD_DROPBOX = 1042;
constexpr int IDD_VERSIONINFO = 1044;
constexpr int IDD_SURVEY = 1045;
constexpr int IDD_FILECHECK = 1046;
constexpr int IDD_WEATHERMAP = 1047;
constexpr int IDD_COMICWALLPAPER = 1049;
constexpr int IDD_SETUSERVARIABLE = 1051;
constexpr int IDD_CLOSEPROGRAM = 1053;
constexpr int IDD_ANTIVIRUS = 1054;
constexpr int IDD_MAINCLIENT = 2000;
constexpr int IDD_ABOUT = 22000;

// Bitmaps and icons.
constexpr int IDB_SPLASH = 101;
constexpr int IDB_TREEIMAGES = 102;
constexpr int IDI_FRAME_LARGE = 1001;
constexpr int IDI_FRAME_SMALL = 1002;
constexpr int IDI_MAIL = 1003;
constexpr int IDI_TRAY = 2001;
// The tray animations: program icon with the scheduler on, with it off, and
// the mail icon; each set is numbered on from its first frame.
constexpr int IDI_ANIMATION_FIRST = 2001;
constexpr int IDI_ANIMATION_OFF_FIRST = 2101;
constexpr int IDI_ANIMATION_MAIL_FIRST = 2201;

}  // namespace resources
