// A page whose world decodes more than it may hold after its load: a second after it has loaded, it
// asks for 16 GiB of the shape its page names (window.decodedShape), compressed a thousandfold: text
// as an XMLHttpRequest's body, an HTML document of small elements in a child frame. Each time it
// loads it first makes a native call, and it ticks every two seconds while its thread turns.
console.log('decoded page: native version ' + Native.SystemLib.vorlynVersion());
var ticks = 0;
setInterval(function () {
    console.log('decoded page: tick ' + ++ticks);
}, 2000);
addEventListener('load', function () {
    setTimeout(function () {
        var url = '/standin/scripted/decoded?answer=200~huge-16384,' + window.decodedShape;
        console.log('decoded page: asking for ' + url);
        if (window.decodedShape.indexOf('-nodes') < 0) {
            var request = new XMLHttpRequest();
            request.open('GET', url);
            request.send();
        } else {
            var frame = document.createElement('iframe');
            frame.src = url;
            document.body.appendChild(frame);
        }
    }, 1000);
});
