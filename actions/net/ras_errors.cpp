/*
 * Turns dialler numbers into text. GetRasErrorText looks an error code up in one table of texts
 * indexed from 600. RasStateStringId maps a connection state onto a string-table id by fixed
 * ranges. Neither keeps any state, so they may be called in any order.
 */
#include "actions/net/ras_errors.h"

#include <iterator>

namespace {

// The code that sits at index 0 of RasErrorTexts; every other code's index is its distance from
// this one, so 623 is index 23.
constexpr std::uint32_t FirstRasError = 600;

// One entry per code, with no gaps and in code order. The trailing numbers are only notes:
// position alone decides which code a text answers. Inserting or dropping a line moves every later
// text onto the wrong code, and the static_assert below then fails unless the count changes too.
constexpr const char* RasErrorTexts[] = {
    "Pending...",                             // 600
    "Invalid Port Handle",                    // 601
    "Port Already Open",                      // 602
    "Buffer Too Small",                       // 603
    "Wrong Info Specified",                   // 604
    "Cannot Set Port Info",                   // 605
    "Port Not Connected",                     // 606
    "Event Invalid",                          // 607
    "Device Does Not Exist",                  // 608
    "Device-Type Does Not Exist",             // 609
    "Buffer Invalid",                         // 610
    "Route Not Available",                    // 611
    "Route Not Allocated",                    // 612
    "invalid Compression Specified",          // 613
    "Out Of Buffers",                         // 614
    "Port Not Found",                         // 615
    "Async Request Pending",                  // 616
    "Already Disconnecting",                  // 617
    "Port Not Open",                          // 618
    "Port Disconnected",                      // 619
    "No Endpoints",                           // 620
    "Cannot Open Phonebook",                  // 621
    "Cannot Load Phonebook",                  // 622
    "Cannot Find Phonebook Entry",            // 623
    "Cannot Write Phonebook",                 // 624
    "Corrupt Phonebook",                      // 625
    "Cannot Load String",                     // 626
    "Key Not Found",                          // 627
    "Disconnected",                           // 628
    "Remote Disconnection",                   // 629
    "Hardware Failure",                       // 630
    "User Disconnection",                     // 631
    "Invalid Size",                           // 632
    "Port Not Available",                     // 633
    "Cannot Project Client",                  // 634
    "Unknown",                                // 635
    "Wrong Device Attached",                  // 636
    "Bad String",                             // 637
    "Request Timeout",                        // 638
    "Cannot Get Lana",                        // 639
    "Netbios Error",                          // 640
    "Server Out Of Resources",                // 641
    "Name Exists On Net",                     // 642
    "Server General Net Failure",             // 643
    "Warning!  Message Alias Not Added",      // 644
    "Internal Authentication",                // 645
    "Restricted Logon Hours",                 // 646
    "Account Disabled",                       // 647
    "Password Expired",                       // 648
    "No Dial-In Permission",                  // 649
    "Server Not Responding",                  // 650
    "Error From Device",                      // 651
    "Unrecognized Response",                  // 652
    "Macro Not Found",                        // 653
    "Macro Not Defined",                      // 654
    "Message Macro Not Found",                // 655
    "DEFAULTOFF Macro Not Found",             // 656
    "File Could Not Be Opened",               // 657
    "Device Name Too Long",                   // 658
    "Device Name Not Found",                  // 659
    "No Responses",                           // 660
    "No Command Found",                       // 661
    "Wrong Key Specified",                    // 662
    "Unknown Device Type",                    // 663
    "Error Allocating Memory",                // 664
    "Port Not Configured",                    // 665
    "Device Not Ready",                       // 666
    "Error Reading INI File",                 // 667
    "No Connection",                          // 668
    "Bad Usage In INI File",                  // 669
    "Error Reading Section Name",             // 670
    "Error Reading Device Type",              // 671
    "Error Reading Device Name",              // 672
    "Error Reading Usage",                    // 673
    "Error Reading MAXCONNECTBPS",            // 674
    "Error Reading MAXCARRIERBPS",            // 675
    "Line Is Busy",                           // 676
    "Voice Answered",                         // 677
    "No Answer",                              // 678
    "No Carrier",                             // 679
    "No Dailtone",                            // 680
    "Error In Command",                       // 681
    "Error Writing Section Name",             // 682
    "Error Writing Device Type",              // 683
    "Error Writing Device Name",              // 684
    "Error Writing MAXCONNECTBPS",            // 685
    "Error Writing MAXCARRIERBPS",            // 686
    "Error Writing Usage",                    // 687
    "Error Writing DEFAULTOFF",               // 688
    "Error Reading DEFAULTOFF",               // 689
    "Empty INI File",                         // 690
    "Authentication Failure",                 // 691
    "Port Or Device Error",                   // 692
    "Not Binary Macro",                       // 693
    "DCB Not Found",                          // 694
    "State Machines Not Started",             // 695
    "State Machines Already Started",         // 696
    "Partial Response Looping",               // 697
    "Unknown Response Key",                   // 698
    "Receive Buffer Full",                    // 699
    "Command Too Long",                       // 700
    "Unsupported BPS",                        // 701
    "Unexpected Response",                    // 702
    "Interactive Mode",                       // 703
    "Bad Callback Number",                    // 704
    "Invalid Authentication State",           // 705
    "Error Writing INITBPS",                  // 706
    "X.25 Diagnostic Error",                  // 707
    "Account Is Expired",                     // 708
    "Error Changing Password",                // 709
    "Overrun",                                // 710
    "RAS Manager Cannot Initialize",          // 711
    "Bi-Plex Port Not Available",             // 712
    "No Active ISDN Lines",                   // 713
    "No ISDN Channels Available",             // 714
    "Too Many Line Errors",                   // 715
    "IP Configuration Error",                 // 716
    "No IP Addresses",                        // 717
    "[PPP] Timeout",                          // 718
    "[PPP] Remote Terminated",                // 719
    "[PPP] No Protocols Configured",          // 720
    "[PPP] No Response",                      // 721
    "[PPP] Invalid Packet",                   // 722
    "Phone Number Too Long",                  // 723
    "[IPXCP] No Dial-Out Configured",         // 724
    "[IPXCP] No Dial-In Configured",          // 725
    "[IPXCP] Dial-Out Already Active",        // 726
    "Error Accessing TCP Configuration DLL",  // 727
    "No IP/RAS Adapter",                      // 728
    "SLIP Requires IP",                       // 729
    "Projection Not Complete",                // 730
    "Protocol Not Configured",                // 731
    "[PPP] Not Converging",                   // 732
    "[PPP] CP Rejected",                      // 733
    "[PPP] LCP Terminated",                   // 734
    "[PPP] Required Address Rejected",        // 735
    "[PPP] NCP Terminated",                   // 736
    "[PPP] Loopback Detected",                // 737
    "[PPP] No Address Assigned",              // 738
    "Cannot Use Logon Credentials",           // 739
    "TAPI Configuration Error",               // 740
    "No Local Encryption",                    // 741
    "No Remote Encryption",                   // 742
    "Remote Requires Encryption",             // 743
    "[IPXCP] Network Number Conflict",        // 744
    "Invalid SMM",                            // 745
    "SMM Unitialized",                        // 746
    "No MAC For Port",                        // 747
    "SMM Timeout",                            // 748
    "Bad Phone Number",                       // 749
    "Wrong Module",                           // 750
};

// 151 entries cover 600 through 750 inclusive (750 - 600 + 1). This ties the table's length to
// that range, so a lost or extra line stops the build.
static_assert(std::size(RasErrorTexts) == 151);

}  // namespace

int GetRasErrorText(std::uint32_t code, std::string& text) {
    // The first test must come first: code is unsigned, so for a code below 600 the subtraction
    // would wrap to a huge value. Worked: 599 fails the first test; 750 gives index 150, the last
    // entry, and passes; 751 gives 151, which equals the size, and returns 1. On failure `text`
    // keeps whatever it held.
    if (code < FirstRasError || code - FirstRasError >= std::size(RasErrorTexts))
        return 1;
    // Replaces any earlier contents of `text` with the table's literal.
    text = RasErrorTexts[code - FirstRasError];
    return 0;
}

// Maps by range: 0 to 21 onto 100 to 121, 0x1000 to 0x1003 onto 122 to 125, 0x2000 onto 126 and
// 0x2001 onto 127. Anything else falls to 128, including every value from 22 up to 0xFFF.
int RasStateStringId(std::uint32_t state) {
    // Worked: state 0 gives 100, state 21 gives 121.
    if (state <= 21)
        return 100 + int(state);
    // The id is the offset from the start of the range, so 0x1002 gives 122 + 2 = 124. The bounds
    // keep the result between 122 and 125, clear of 126.
    if (state >= 0x1000 && state <= 0x1003)
        return 122 + int(state - 0x1000);
    // These are two single values rather than a range, so 0x2002 and beyond fall through to 128.
    if (state == 0x2000)
        return 126;
    if (state == 0x2001)
        return 127;
    // The shared id for any state not named above.
    return 128;
}
