Hello @FromName,

there is nobody called "@ToName" at @MyAddr, so your message could not be
delivered. It is quoted below; the sysop has a copy.

@MsgHeader

@MsgBody

@Tearline
@Origin
